// Records of the internal-linking views: the anchor text report, hub pages,
// link opportunities, the site link graph and the two site trees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace models {

using base::json::EmptyList;
using base::json::OmitEmpty;

// A top-level list that travels as [] when it is empty (never null).
template <class T>
struct JSONList {
  std::vector<T> items;
};

// One flagged (page, target, anchor text) row.
struct AnchorTextRow {
  std::string FromURL;
  std::string ToURL;
  std::string FromResultID;  // "" when the linking page is not a stored result
  std::string ToResultID;
  std::string AnchorText;
  std::string IssueType;  // "empty", "generic" or "overused"
  bool operator==(const AnchorTextRow&) const = default;
};
JSON_RECORD(AnchorTextRow, JSON_FIELD(AnchorTextRow, FromURL, "from_url"), JSON_FIELD(AnchorTextRow, ToURL, "to_url"),
            JSON_FIELD(AnchorTextRow, FromResultID, "from_result_id", OmitEmpty),
            JSON_FIELD(AnchorTextRow, ToResultID, "to_result_id", OmitEmpty),
            JSON_FIELD(AnchorTextRow, AnchorText, "anchor_text"), JSON_FIELD(AnchorTextRow, IssueType, "issue_type"))

// One flagged anchor text with its figures over every link of the property
// that carries it.
struct AnchorTextGroup {
  std::string AnchorText;
  std::string IssueType;  // "empty", "generic" or "overused"
  int64_t Links = 0;         // (page, target) links with this text
  int64_t LinkingPages = 0;  // distinct pages that use it
  int64_t Targets = 0;       // distinct targets it points at
  bool operator==(const AnchorTextGroup&) const = default;
};
JSON_RECORD(AnchorTextGroup, JSON_FIELD(AnchorTextGroup, AnchorText, "anchor_text"),
            JSON_FIELD(AnchorTextGroup, IssueType, "issue_type"), JSON_FIELD(AnchorTextGroup, Links, "links"),
            JSON_FIELD(AnchorTextGroup, LinkingPages, "linking_pages"), JSON_FIELD(AnchorTextGroup, Targets, "targets"))

// Counts over every anchor row of the property. Groups are the most used
// flagged texts (GroupCount of them in all); Rows holds the first links of
// each listed group, and is null when nothing was flagged.
struct AnchorTextReport {
  int64_t TotalLinks = 0;
  int64_t EmptyCount = 0;
  int64_t GenericCount = 0;
  int64_t OverusedCount = 0;
  std::vector<AnchorTextRow> Rows;
  std::vector<AnchorTextGroup> Groups;
  int64_t GroupCount = 0;
};
JSON_RECORD(AnchorTextReport, JSON_FIELD(AnchorTextReport, TotalLinks, "total_links"),
            JSON_FIELD(AnchorTextReport, EmptyCount, "empty_count"),
            JSON_FIELD(AnchorTextReport, GenericCount, "generic_count"),
            JSON_FIELD(AnchorTextReport, OverusedCount, "overused_count"), JSON_FIELD(AnchorTextReport, Rows, "rows"),
            JSON_FIELD(AnchorTextReport, Groups, "groups", ::base::json::EmptyList),
            JSON_FIELD(AnchorTextReport, GroupCount, "group_count"))

struct HubPageRow {
  std::string URL;
  std::string Title;
  std::string ResultID;
  int64_t Inlinks = 0;
  int64_t Outlinks = 0;
  int64_t GscClicks = 0;
  int64_t GaSessions = 0;
  int64_t HubScore = 0;  // clicks + 10 x inlinks + sessions
};
JSON_RECORD(HubPageRow, JSON_FIELD(HubPageRow, URL, "url"), JSON_FIELD(HubPageRow, Title, "title"),
            JSON_FIELD(HubPageRow, ResultID, "result_id", OmitEmpty), JSON_FIELD(HubPageRow, Inlinks, "inlinks"),
            JSON_FIELD(HubPageRow, Outlinks, "outlinks"), JSON_FIELD(HubPageRow, GscClicks, "gsc_clicks"),
            JSON_FIELD(HubPageRow, GaSessions, "ga_sessions"), JSON_FIELD(HubPageRow, HubScore, "hub_score"))

// A suggested internal link from a page toward the most-clicked page of a
// topic they share.
struct LinkOpportunityRow {
  std::string SourceURL;
  std::string TargetURL;
  std::string SourceTitle;
  std::string TargetTitle;
  std::string SourceResultID;
  std::string TargetResultID;
  int64_t SourceClicks = 0;
  int64_t SourceSessions = 0;
  std::string Topic;
  std::string Reason;
  int64_t TargetClicks = 0;
  int64_t TargetSessions = 0;
};
JSON_RECORD(LinkOpportunityRow, JSON_FIELD(LinkOpportunityRow, SourceURL, "source_url"),
            JSON_FIELD(LinkOpportunityRow, TargetURL, "target_url"),
            JSON_FIELD(LinkOpportunityRow, SourceTitle, "source_title", OmitEmpty),
            JSON_FIELD(LinkOpportunityRow, TargetTitle, "target_title", OmitEmpty),
            JSON_FIELD(LinkOpportunityRow, SourceResultID, "source_result_id", OmitEmpty),
            JSON_FIELD(LinkOpportunityRow, TargetResultID, "target_result_id", OmitEmpty),
            JSON_FIELD(LinkOpportunityRow, SourceClicks, "source_clicks"),
            JSON_FIELD(LinkOpportunityRow, SourceSessions, "source_ga_sessions"),
            JSON_FIELD(LinkOpportunityRow, Topic, "topic"), JSON_FIELD(LinkOpportunityRow, Reason, "reason"),
            JSON_FIELD(LinkOpportunityRow, TargetClicks, "target_clicks"),
            JSON_FIELD(LinkOpportunityRow, TargetSessions, "target_ga_sessions"))

// One stored page of the link graph.
struct SiteGraphNode {
  std::string ID;
  std::string URL;
  std::string Title;
  int64_t StatusCode = 0;
  int64_t IssueCount = 0;
  std::string WorstIssueSeverity;
  int64_t WordCount = 0;
  int64_t InternalLinksCount = 0;
  int64_t ExternalLinksCount = 0;
  double GscClicks = 0;
  double GaSessions = 0;
};
JSON_RECORD(SiteGraphNode, JSON_FIELD(SiteGraphNode, ID, "id"), JSON_FIELD(SiteGraphNode, URL, "url"),
            JSON_FIELD(SiteGraphNode, Title, "title"), JSON_FIELD(SiteGraphNode, StatusCode, "status_code"),
            JSON_FIELD(SiteGraphNode, IssueCount, "issue_count"),
            JSON_FIELD(SiteGraphNode, WorstIssueSeverity, "worst_issue_severity", OmitEmpty),
            JSON_FIELD(SiteGraphNode, WordCount, "word_count"),
            JSON_FIELD(SiteGraphNode, InternalLinksCount, "internal_links_count"),
            JSON_FIELD(SiteGraphNode, ExternalLinksCount, "external_links_count"),
            JSON_FIELD(SiteGraphNode, GscClicks, "gsc_clicks"), JSON_FIELD(SiteGraphNode, GaSessions, "ga_sessions"))

// One page_links row.
struct SiteGraphEdge {
  std::string From;
  std::string To;
  bool operator==(const SiteGraphEdge&) const = default;
};
JSON_RECORD(SiteGraphEdge, JSON_FIELD(SiteGraphEdge, From, "from"), JSON_FIELD(SiteGraphEdge, To, "to"))

// Both lists always travel as lists, [] when empty.
struct SiteLinkGraph {
  std::vector<SiteGraphNode> Nodes;
  std::vector<SiteGraphEdge> Edges;
};
JSON_RECORD(SiteLinkGraph, JSON_FIELD(SiteLinkGraph, Nodes, "nodes", EmptyList),
            JSON_FIELD(SiteLinkGraph, Edges, "edges", EmptyList))

// One node of the directory tree or the crawl tree.
struct SiteTreeNode {
  std::string ID;
  std::string Path;
  std::string Label;
  std::string URL;
  std::string Title;
  int64_t StatusCode = 0;
  int64_t IssueCount = 0;
  std::string WorstIssueSeverity;
  std::vector<SiteTreeNode> Children;
};
JSON_RECORD(SiteTreeNode, JSON_FIELD(SiteTreeNode, ID, "id", OmitEmpty), JSON_FIELD(SiteTreeNode, Path, "path"),
            JSON_FIELD(SiteTreeNode, Label, "label"), JSON_FIELD(SiteTreeNode, URL, "url", OmitEmpty),
            JSON_FIELD(SiteTreeNode, Title, "title", OmitEmpty),
            JSON_FIELD(SiteTreeNode, StatusCode, "status_code", OmitEmpty),
            JSON_FIELD(SiteTreeNode, IssueCount, "issue_count", OmitEmpty),
            JSON_FIELD(SiteTreeNode, WorstIssueSeverity, "worst_issue_severity", OmitEmpty),
            JSON_FIELD(SiteTreeNode, Children, "children", OmitEmpty))

struct SiteDirectoryTree {
  SiteTreeNode Root;
};
JSON_RECORD(SiteDirectoryTree, JSON_FIELD(SiteDirectoryTree, Root, "root"))

// One internal link of a page as the link store keeps it: the target and the
// anchor text of its first link on the page.
struct PageLinkOut {
  std::string URL;
  std::string AnchorText;
  bool operator==(const PageLinkOut&) const = default;
};
JSON_RECORD(PageLinkOut, JSON_FIELD(PageLinkOut, URL, "url"), JSON_FIELD(PageLinkOut, AnchorText, "anchor_text"))

// One page of a page's internal links, in target order; Total counts the
// page's distinct targets.
struct PageLinksOut {
  std::vector<PageLinkOut> Links;
  int64_t Total = 0;
  int32_t Page = 0;
  int32_t Limit = 0;
};
JSON_RECORD(PageLinksOut, JSON_FIELD(PageLinksOut, Links, "links", EmptyList), JSON_FIELD(PageLinksOut, Total, "total"),
            JSON_FIELD(PageLinksOut, Page, "page"), JSON_FIELD(PageLinksOut, Limit, "limit"))

// One external link target of a page, read from its stored HTML: the
// address as first written (resolved, without its fragment), the anchor text
// and rel tokens of its first link, and how many of the page's links lead to
// it.
struct PageExternalLink {
  std::string URL;
  std::string AnchorText;
  bool Nofollow = false, Sponsored = false, UGC = false;
  int64_t Count = 0;
  bool operator==(const PageExternalLink&) const = default;
};
JSON_RECORD(PageExternalLink, JSON_FIELD(PageExternalLink, URL, "url"),
            JSON_FIELD(PageExternalLink, AnchorText, "anchor_text"), JSON_FIELD(PageExternalLink, Nofollow, "nofollow"),
            JSON_FIELD(PageExternalLink, Sponsored, "sponsored"), JSON_FIELD(PageExternalLink, UGC, "ugc"),
            JSON_FIELD(PageExternalLink, Count, "count"))

// One page of a page's external links, in order of first appearance; Total
// counts the distinct targets.
struct PageExternalLinks {
  std::vector<PageExternalLink> Links;
  int64_t Total = 0;
  int32_t Page = 0;
  int32_t Limit = 0;
};
JSON_RECORD(PageExternalLinks, JSON_FIELD(PageExternalLinks, Links, "links", EmptyList),
            JSON_FIELD(PageExternalLinks, Total, "total"), JSON_FIELD(PageExternalLinks, Page, "page"),
            JSON_FIELD(PageExternalLinks, Limit, "limit"))

struct SiteCrawlTree {
  SiteTreeNode Root;
  bool Truncated = false;  // the walk stopped at the node cap
};
JSON_RECORD(SiteCrawlTree, JSON_FIELD(SiteCrawlTree, Root, "root"), JSON_FIELD(SiteCrawlTree, Truncated, "truncated"))

}  // namespace models

template <class T>
struct base::json::Codec<models::JSONList<T>> {
  static void write(Writer& w, const models::JSONList<T>& v, unsigned) {
    Codec<std::vector<T>>::write(w, v.items, EmptyList);
  }
  static void read(const Value& v, models::JSONList<T>& out, Decoder& d) { Codec<std::vector<T>>::read(v, out.items, d); }
  static bool empty(const models::JSONList<T>& v) { return v.items.empty(); }
  static std::string goName() { return Codec<std::vector<T>>::goName(); }
};
