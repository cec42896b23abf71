#include "seo/near_duplicate.h"

#include <algorithm>
#include <unordered_map>

#include "base/strings.h"
#include "seo/union_find.h"

namespace seo {
namespace {

bool tokenByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Walks the runs of [a-z0-9] of lower-cased text piece by piece (a piece
// boundary ends a run, as the blank that joins title, description and text
// does) and hands each run of two or more bytes to onToken, until maxMatches
// runs have been seen. Lower-cases rune by rune as it goes, so a long page
// costs no more than its first runs.
class tokenScanner {
 public:
  explicit tokenScanner(size_t maxMatches) : left_(maxMatches) {}

  template <class F>
  void feed(std::string_view piece, F&& onToken) {
    size_t i = 0;
    while (i < piece.size() && left_ > 0) {
      char c = piece[i];
      char32_t r;
      size_t n = 1;
      if (static_cast<unsigned char>(c) < 0x80) {
        r = (c >= 'A' && c <= 'Z') ? static_cast<char32_t>(c + 32) : static_cast<char32_t>(c);
      } else {
        // A few non-ASCII runes lower-case into ASCII (the Kelvin sign into "k").
        r = base::ToLowerRune(base::DecodeRune(piece, i, &n));
      }
      i += n;
      if (r < 0x80 && tokenByte(static_cast<char>(r))) {
        run_.push_back(static_cast<char>(r));
      } else {
        end(onToken);
      }
    }
    end(onToken);
  }

 private:
  template <class F>
  void end(F& onToken) {
    if (run_.empty()) return;
    left_--;
    if (run_.size() >= 2) onToken(run_);
    run_.clear();
  }

  size_t left_;
  std::string run_;
};

template <class F>
void scanPage(const NearDuplicatePage& page, F&& onToken) {
  tokenScanner scan(kNearDuplicateTokenLimit);
  for (const db::NullString* col : {&page.title, &page.description, &page.text})
    if (col->Valid) scan.feed(col->String, onToken);
}

// Members of sorted set a that are also in sorted set b.
template <class V>
size_t intersectionSize(const V& a, const V& b) {
  size_t n = 0;
  auto i = a.begin(), j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n, ++i, ++j;
    }
  }
  return n;
}

template <class V>
double jaccardOfSorted(const V& a, const V& b) {
  if (a.empty() && b.empty()) return 1;
  size_t inter = intersectionSize(a, b);
  size_t uni = a.size() + b.size() - inter;
  return uni == 0 ? 0 : static_cast<double>(inter) / static_cast<double>(uni);
}

// Token sets as sorted numbers of one shared dictionary, so that the pair
// comparisons (up to 44,850 of them) compare integers, not texts.
class tokenDictionary {
 public:
  std::vector<uint32_t> setOf(const NearDuplicatePage& page) {
    std::vector<uint32_t> set;
    scanPage(page, [&](const std::string& token) {
      auto [it, added] = ids_.try_emplace(token, static_cast<uint32_t>(ids_.size()));
      set.push_back(it->second);
    });
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
  }

 private:
  std::unordered_map<std::string, uint32_t> ids_;
};

std::vector<models::NearDuplicateGroup> groupTokenSets(std::vector<std::string> urls,
                                                       const std::vector<std::vector<uint32_t>>& sets) {
  size_t n = urls.size();
  if (n < 2) return {};
  // Each pair is compared once; the similarity is kept for the group scores.
  std::vector<double> sim(n * (n - 1) / 2);
  auto at = [n](size_t i, size_t j) { return i * (2 * n - i - 1) / 2 + (j - i - 1); };
  unionFind uf = newUnionFind(n);
  for (size_t i = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++) {
      double s = jaccardOfSorted(sets[i], sets[j]);
      sim[at(i, j)] = s;
      if (s >= kNearDuplicateThreshold) uf.Union(i, j);
    }
  }

  struct group {
    std::vector<size_t> members;
    double sum = 0;
    int64_t pairs = 0;
  };
  std::vector<group> groups;
  std::unordered_map<size_t, size_t> byRoot;
  for (size_t i = 0; i < n; i++) {
    auto [it, added] = byRoot.try_emplace(uf.find(i), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].members.push_back(i);
  }

  std::vector<models::NearDuplicateGroup> out;
  for (auto& g : groups) {
    if (g.members.size() < 2) continue;
    for (size_t a = 0; a < g.members.size(); a++)
      for (size_t b = a + 1; b < g.members.size(); b++) {
        g.sum += sim[at(g.members[a], g.members[b])];
        g.pairs++;
      }
    models::NearDuplicateGroup res;
    for (size_t m : g.members) res.URLs.push_back(std::move(urls[m]));
    res.SimilarityScore = g.pairs ? g.sum / static_cast<double>(g.pairs) : 0;
    out.push_back(std::move(res));
  }
  return out;
}

}  // namespace

TokenSet tokenize(std::string_view text, size_t maxMatches) {
  TokenSet set;
  tokenScanner(maxMatches).feed(text, [&](const std::string& token) { set.push_back(token); });
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

double jaccard(const TokenSet& a, const TokenSet& b) { return jaccardOfSorted(a, b); }

std::vector<models::NearDuplicateGroup> GroupNearDuplicatePages(const std::vector<NearDuplicatePage>& pages) {
  tokenDictionary dict;
  std::vector<std::string> urls;
  std::vector<std::vector<uint32_t>> sets;
  for (const auto& p : pages) {
    urls.push_back(p.url);
    sets.push_back(dict.setOf(p));
  }
  return groupTokenSets(std::move(urls), sets);
}

base::Result<std::vector<models::NearDuplicateGroup>> ComputeNearDuplicateGroups(const base::Context& ctx,
                                                                                 db::DBTX* d, int64_t propertyID) {
  if (!d) return std::vector<models::NearDuplicateGroup>{};
  auto rows = TRY(d->QueryContext(ctx,
                                  "SELECT id, url, title, description, text FROM scrape_results "
                                  "WHERE property_id = ? LIMIT ?",
                                  {propertyID, static_cast<int64_t>(kNearDuplicatePageLimit)}));
  // Each page's text is reduced to its token set as it is read, so only one
  // page text is held at a time.
  tokenDictionary dict;
  std::vector<std::string> urls;
  std::vector<std::vector<uint32_t>> sets;
  NearDuplicatePage page;
  std::string id;
  while (TRY(rows.Next())) {
    TRY(rows.Scan(id, page.url, page.title, page.description, page.text));
    urls.push_back(page.url);
    sets.push_back(dict.setOf(page));
  }
  return groupTokenSets(std::move(urls), sets);
}

}  // namespace seo
