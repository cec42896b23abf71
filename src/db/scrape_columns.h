// The columns of scrape_results in the order a new file holds them, as one
// list that row records, SELECT lists and scanners expand:
//   X(column_name, MemberName, MemberType)
#pragma once

// Applies whatever macro the caller passes as X to one column after another, so a struct, a column
// list and a reader built from it agree on names, types and order. With X(c, m, t) defined as "t
// m;", the h1_count entry becomes "::db::NullInt64 H1Count;". Nothing separates the entries, so X
// must supply its own semicolon or comma and a comma list must deal with the extra one. Code that
// reads by position relies on this order, so expand both sides from here. Only id, property_id,
// url and updated_at have types outside the ::db::Null family. The types' headers must come from
// the includer, before the expansion.
#define DB_SCRAPE_RESULT_COLUMNS(X)                                    \
  X(id, ID, std::string)                                               \
  X(property_id, PropertyID, int64_t)                                  \
  X(url, Url, std::string)                                             \
  X(title, Title, ::db::NullString)                                    \
  X(description, Description, ::db::NullString)                        \
  X(html, Html, ::db::NullString)                                      \
  X(readable_html, ReadableHtml, ::db::NullString)                     \
  X(content_html, ContentHtml, ::db::NullString)                       \
  X(content_author, ContentAuthor, ::db::NullString)                   \
  X(content_language, ContentLanguage, ::db::NullString)               \
  X(content_date, ContentDate, ::db::NullString)                       \
  X(content_sitename, ContentSitename, ::db::NullString)               \
  X(text, Text, ::db::NullString)                                      \
  X(open_graph_json, OpenGraphJson, ::db::NullString)                  \
  X(twitter_graph_json, TwitterGraphJson, ::db::NullString)            \
  X(jsonld_json, JsonldJson, ::db::NullString)                         \
  X(jsonld_schema_errors, JsonldSchemaErrors, ::db::NullString)        \
  X(status_code, StatusCode, ::db::NullInt64)                          \
  X(redirect_count, RedirectCount, ::db::NullInt64)                    \
  X(response_time_ms, ResponseTimeMs, ::db::NullInt64)                 \
  X(seo_verification_errors, SeoVerificationErrors, ::db::NullString)  \
  X(h1_count, H1Count, ::db::NullInt64)                                \
  X(canonical_url, CanonicalUrl, ::db::NullString)                     \
  X(word_count, WordCount, ::db::NullInt64)                            \
  X(image_count, ImageCount, ::db::NullInt64)                          \
  X(internal_links_count, InternalLinksCount, ::db::NullInt64)         \
  X(external_links_count, ExternalLinksCount, ::db::NullInt64)         \
  X(x_robots_tag, XRobotsTag, ::db::NullString)                        \
  X(redirect_chain, RedirectChain, ::db::NullString)                   \
  X(security_headers, SecurityHeaders, ::db::NullString)               \
  X(security_verification_errors, SecurityVerificationErrors, ::db::NullString) \
  X(security_grade, SecurityGrade, ::db::NullString)                   \
  X(content_hash, ContentHash, ::db::NullString)                       \
  X(extracted_entities, ExtractedEntities, ::db::NullString)           \
  X(on_page_recommendations, OnPageRecommendations, ::db::NullString)  \
  X(fanout_coverage, FanoutCoverage, ::db::NullString)                 \
  X(embedding, Embedding, ::db::NullString)                            \
  X(updated_at, UpdatedAt, ::base::SysTime)                            \
  X(accessibility_result, AccessibilityResult, ::db::NullString)       \
  X(accessibility_verification_errors, AccessibilityVerificationErrors, ::db::NullString) \
  X(custom_extractions, CustomExtractions, ::db::NullString)           \
  X(hreflang_links, HreflangLinks, ::db::NullString)
