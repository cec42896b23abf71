#include "html/dom.h"

#include <gumbo.h>

#include <setjmp.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"
#include "html/nesting.h"

namespace html {

// ---- Node -----------------------------------------------------------------

const std::string Node::kNone;

bool Node::Is(std::string_view tag) const {
  return type_ == NodeType::Element && base::AsciiEqualFold(text_, tag);
}

std::optional<std::string_view> Node::Attr(std::string_view name) const {
  for (const auto& a : attrs_)
    if (a.name == name) return std::string_view(a.value);
  return std::nullopt;
}

std::string_view Node::AttrOr(std::string_view name, std::string_view fallback) const {
  auto v = Attr(name);
  return v ? *v : fallback;
}

void Node::SetAttr(std::string_view name, std::string_view value) {
  for (auto& a : attrs_) {
    if (a.name == name) {
      a.value = std::string(value);
      return;
    }
  }
  attrs_.push_back({std::string(name), std::string(value)});
}

void Node::RemoveAttr(std::string_view name) {
  std::erase_if(attrs_, [&](const Attribute& a) { return a.name == name; });
}

Node* Node::FirstElementChild() const {
  for (Node* c = first_child_; c; c = c->next_)
    if (c->IsElement()) return c;
  return nullptr;
}

Node* Node::LastElementChild() const {
  for (Node* c = last_child_; c; c = c->prev_)
    if (c->IsElement()) return c;
  return nullptr;
}

Node* Node::NextElementSibling() const {
  for (Node* c = next_; c; c = c->next_)
    if (c->IsElement()) return c;
  return nullptr;
}

Node* Node::PrevElementSibling() const {
  for (Node* c = prev_; c; c = c->prev_)
    if (c->IsElement()) return c;
  return nullptr;
}

void Node::Remove() {
  if (!parent_) return;
  if (prev_) prev_->next_ = next_; else parent_->first_child_ = next_;
  if (next_) next_->prev_ = prev_; else parent_->last_child_ = prev_;
  parent_ = prev_ = next_ = nullptr;
}

void Node::AppendChild(Node* child) { InsertBefore(child, nullptr); }

void Node::InsertBefore(Node* child, Node* ref) {
  if (!child || child == this) return;
  child->Remove();
  child->parent_ = this;
  if (!ref) {
    child->prev_ = last_child_;
    if (last_child_) last_child_->next_ = child; else first_child_ = child;
    last_child_ = child;
    return;
  }
  child->next_ = ref;
  child->prev_ = ref->prev_;
  if (ref->prev_) ref->prev_->next_ = child; else first_child_ = child;
  ref->prev_ = child;
}

void Node::Unwrap() {
  if (!parent_) return;
  while (first_child_) parent_->InsertBefore(first_child_, this);
  Remove();
}

// ---- Document ---------------------------------------------------------------

Document::Document() { root_ = make(NodeType::Document); }

Node* Document::make(NodeType type) {
  Node& n = nodes_.emplace_back();
  n.type_ = type;
  return &n;
}

Node* Document::html() const {
  for (Node* c = root_->first_child(); c; c = c->next_sibling())
    if (c->Is("html")) return c;
  return nullptr;
}

Node* Document::head() const {
  Node* h = html();
  if (!h) return nullptr;
  for (Node* c = h->first_child(); c; c = c->next_sibling())
    if (c->Is("head")) return c;
  return nullptr;
}

Node* Document::body() const {
  Node* h = html();
  if (!h) return nullptr;
  for (Node* c = h->first_child(); c; c = c->next_sibling())
    if (c->Is("body")) return c;
  return nullptr;
}

Node* Document::CreateElement(std::string_view name, Namespace ns) {
  Node* n = make(NodeType::Element);
  n->text_ = std::string(name);
  n->ns_ = ns;
  return n;
}

Node* Document::CreateText(std::string_view data) {
  Node* n = make(NodeType::Text);
  n->text_ = std::string(data);
  return n;
}

Node* Document::CreateComment(std::string_view data) {
  Node* n = make(NodeType::Comment);
  n->text_ = std::string(data);
  return n;
}

Node* Document::CreateDoctype(std::string_view name) {
  Node* n = make(NodeType::Doctype);
  n->text_ = std::string(name);
  return n;
}

Document Document::Clone() const {
  Document out;
  out.nesting_capped_ = nesting_capped_;
  struct Item {
    const Node* src;
    Node* parent;
  };
  std::vector<Item> stack;
  for (const Node* c = root_->last_child(); c; c = c->prev_sibling()) stack.push_back({c, out.root()});
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const Node* s = it.src;
    Node* n = out.make(s->type_);
    n->ns_ = s->ns_;
    n->text_ = s->text_;
    n->attrs_ = s->attrs_;
    it.parent->AppendChild(n);
    for (const Node* c = s->last_child(); c; c = c->prev_sibling()) stack.push_back({c, n});
  }
  return out;
}

// ---- walking ------------------------------------------------------------------

Node* NextSkipChildren(const Node* n, const Node* root) {
  while (n && n != root) {
    if (n->next_sibling()) return n->next_sibling();
    n = n->parent();
  }
  return nullptr;
}

Node* Next(const Node* n, const Node* root) {
  if (!n) return nullptr;
  if (n->first_child()) return n->first_child();
  return NextSkipChildren(n, root);
}

std::vector<Node*> ElementsByTag(const Node* root, std::string_view tag) {
  std::vector<Node*> out;
  if (!root) return out;
  for (Node* n = Next(root, root); n; n = Next(n, root))
    if (n->Is(tag)) out.push_back(n);
  return out;
}

Node* ClosestAncestor(const Node* n, std::string_view tag) {
  for (Node* p = n ? n->parent() : nullptr; p; p = p->parent())
    if (p->Is(tag)) return p;
  return nullptr;
}

void AppendText(const Node* n, std::string& out) {
  if (!n) return;
  if (n->IsText()) {
    out += n->data();
    return;
  }
  for (const Node* c = Next(n, n); c; c = Next(c, n))
    if (c->IsText()) out += c->data();
}

std::string Text(const Node* n) {
  std::string out;
  AppendText(n, out);
  return out;
}

// ---- conversion from gumbo ----------------------------------------------------

namespace {

GumboOptions parserOptions() {
  GumboOptions o = kGumboDefaultOptions;
  o.max_errors = 0;  // we never read parse errors; recording them costs time
  return o;
}

// The parser makes and frees many small blocks a tag (every token's
// buffers, each attribute, each child list as it grows) and the tree is
// dropped whole once it is converted. For a page of ordinary size those
// blocks come from a region of this thread instead: a block is a step of a
// pointer, a free does nothing, and the tree goes at once when the region is
// cleared, without a walk over it. The region keeps its first chunk from one
// page to the next; what a page needed beyond it is handed back.
class ParseArena {
 public:
  // Pages up to this size are parsed in a region; what the parser asks for
  // is a few times the page, so a larger one keeps to the allocator, which
  // reuses what the parser frees as it goes.
  static constexpr size_t kMaxInput = size_t(1) << 20;

  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() {
    for (Chunk& c : chunks_) std::free(c.data);
  }

  void* Allocate(size_t size) {
    size = (size + (kAlign - 1)) & ~(kAlign - 1);
    if (size == 0) size = kAlign;
    if (chunks_.empty() || chunks_.back().size - used_ < size) {
      if (!grow(size)) return nullptr;
    }
    void* p = chunks_.back().data + used_;
    used_ += size;
    return p;
  }

  // Every block handed out is gone; the first chunk stays for the next page.
  void Clear() {
    while (chunks_.size() > 1) {
      std::free(chunks_.back().data);
      chunks_.pop_back();
    }
    used_ = 0;
  }

  static void* Alloc(void* self, size_t size) { return static_cast<ParseArena*>(self)->Allocate(size); }
  static void Free(void*, void*) {}

 private:
  static constexpr size_t kAlign = 16;
  static constexpr size_t kFirstChunk = size_t(256) << 10;
  struct Chunk {
    char* data;
    size_t size;
  };

  bool grow(size_t need) {
    size_t size = chunks_.empty() ? kFirstChunk : chunks_.back().size * 2;
    size = std::max(size, need);
    char* data = static_cast<char*>(std::malloc(size));
    if (!data) return false;
    chunks_.push_back({data, size});
    used_ = 0;
    return true;
  }

  std::vector<Chunk> chunks_;
  size_t used_ = 0;  // in the last chunk
};

// The blocks the parser has from the allocator for one parse, each behind a
// link to the others, so that a parse given up half way (its tree
// unreachable) and a tree done with are freed by one walk over the list,
// whatever the tree's shape.
class TrackedHeap {
 public:
  TrackedHeap() = default;
  TrackedHeap(const TrackedHeap&) = delete;
  TrackedHeap& operator=(const TrackedHeap&) = delete;
  ~TrackedHeap() { FreeAll(); }

  void* Allocate(size_t size) {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b) return nullptr;
    b->prev = nullptr;
    b->next = head_;
    if (head_) head_->prev = b;
    head_ = b;
    return b + 1;
  }
  void Free(void* p) {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    if (b->prev) b->prev->next = b->next;
    else head_ = b->next;
    if (b->next) b->next->prev = b->prev;
    std::free(b);
  }
  void FreeAll() {
    while (head_) {
      Block* next = head_->next;
      std::free(head_);
      head_ = next;
    }
  }

 private:
  struct alignas(16) Block {
    Block* prev;
    Block* next;
  };
  Block* head_ = nullptr;
};

class ParseMemory;
// The parse running on this thread under a timer (see ParseMemory).
thread_local ParseMemory* tTimedParse = nullptr;
void onParseTick(int);

// The signal a parse's timer sends its own thread: a real-time one no other
// part of the program uses, its handler set once.
int parseTickSignal() {
  static const int sig = [] {
    const int n = SIGRTMIN + 7;
    struct sigaction sa {};
    sa.sa_handler = onParseTick;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(n, &sa, nullptr);
    return n;
  }();
  return sig;
}

// The parser's memory for one parse: this thread's region when the page is
// small enough (cleared when the parse is done with), else the allocator.
//
// The tree builder cannot be interrupted, and its cost grows with the depth
// of its stack of elements, which only the nesting model keeps down. So it
// is held to a budget of its own here, and to the context: every block it
// asks for passes here, and every few hundred blocks (a tag costs it at
// least one) the context and its CPU time are looked at; and since it also
// works long stretches without asking for any (closing thousands of open
// templates at the end of the input), a timer on the thread's CPU clock
// looks at them every 20 ms of its work as well, from a signal. Once the
// context is done or the time is past the budget, the parse is given up
// where it stands, by a jump back to where it started: the builder is C,
// holds no lock and keeps nothing but its memory, all of which is here; a
// tick that comes while this memory (or the allocator) is at work waits
// until it is done.
class ParseMemory {
 public:
  enum class Stop { kNone, kContext, kBudget };

  // ctx and budget (CPU time; zero for none) bound Run.
  ParseMemory(size_t input_size, const base::Context* ctx = nullptr,
              std::chrono::nanoseconds budget = std::chrono::nanoseconds::zero())
      : opts_(parserOptions()), ctx_(ctx), budget_(budget) {
    if (input_size <= ParseArena::kMaxInput) {
      thread_local ParseArena arena;
      arena_ = &arena;
    }
    opts_.allocator = Alloc;
    opts_.deallocator = Free;
    opts_.userdata = this;
    if (ctx_) cancelWatch_ = ctx_->OnDone([flag = cancelled_] { flag->store(true); });
  }
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;
  ~ParseMemory() {
    if (ctx_) ctx_->RemoveOnDone(cancelWatch_);
    if (arena_) arena_->Clear();
  }

  // The builder's tree of the markup, or null when it gave up (stopped()
  // says why) or ran out of memory.
  GumboOutput* Run(const char* data, size_t size) {
    stop_ = Stop::kNone;
    count_ = 0;
    pending_ = 0;
    if (budget_ > std::chrono::nanoseconds::zero()) deadline_ = cpuNow() + budget_;
    armed_ = ctx_ || budget_ > std::chrono::nanoseconds::zero();
    // Small inputs cannot cost much: no timer for them.
    timer_t timer{};
    bool timed = false;
    if (armed_ && size >= kTimedInput) {
      sigevent ev{};
      ev.sigev_notify = SIGEV_THREAD_ID;
      ev.sigev_signo = parseTickSignal();
      ev._sigev_un._tid = static_cast<pid_t>(::gettid());
      if (::timer_create(CLOCK_THREAD_CPUTIME_ID, &ev, &timer) == 0) {
        const itimerspec every{{0, kTick}, {0, kTick}};
        timed = ::timer_settime(timer, 0, &every, nullptr) == 0;
        if (!timed) ::timer_delete(timer);
      }
    }
    ParseMemory* outer = tTimedParse;
    tTimedParse = this;
    GumboOutput* out = guardedParse(this, data, size);
    tTimedParse = outer;
    if (timed) ::timer_delete(timer);
    armed_ = false;
    if (!out) Release();
    return out;
  }
  Stop stopped() const { return stop_; }

  // Frees the tree of the last Run (the region's go with it at the end).
  void Release() {
    if (!arena_) heap_.FreeAll();
  }

  // From the timer's signal, on this thread.
  void Tick() {
    if (!inParse_ || !armed_) return;
    if (busy_) {
      pending_ = 1;
      return;
    }
    if (due(false)) jump();
  }

 private:
  static constexpr size_t kTimedInput = size_t(64) << 10;
  static constexpr long kTick = 20'000'000;  // ns of the thread's CPU time

  static std::chrono::nanoseconds cpuNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }

  // sigsetjmp's frame holds nothing that a jump back would have to undo;
  // the jump is only taken while the builder runs in it.
  static GumboOutput* guardedParse(ParseMemory* m, const char* data, size_t size) {
    if (sigsetjmp(m->jump_, 1) != 0) return nullptr;
    m->inParse_ = 1;
    GumboOutput* out = gumbo_parse_with_options(&m->opts_, data, size);
    m->inParse_ = 0;
    return out;
  }

  // Whether the parse is to be given up: the context is done or the budget
  // spent (stopped() then says which). From the signal only what is safe
  // there is looked at: the flag the context's cancellation set, and the
  // clock.
  bool due(bool askContext) {
    if (cancelled_->load() || (askContext && ctx_ && ctx_->Done())) stop_ = Stop::kContext;
    else if (budget_ > std::chrono::nanoseconds::zero() && cpuNow() > deadline_) stop_ = Stop::kBudget;
    else return false;
    return true;
  }
  [[noreturn]] void jump() {
    armed_ = 0;
    inParse_ = 0;
    busy_ = 0;
    siglongjmp(jump_, 1);
  }

  // busy_ is set while this memory (or the allocator, or the context) is at
  // work: a tick then only leaves a note, looked at once it is done.
  static void* Alloc(void* self, size_t size) {
    auto* m = static_cast<ParseMemory*>(self);
    m->busy_ = 1;
    if (m->armed_ && ((++m->count_ & 255) == 0 || m->pending_)) {
      m->pending_ = 0;
      if (m->due(true)) m->jump();
    }
    void* p = m->arena_ ? m->arena_->Allocate(size) : m->heap_.Allocate(size);
    m->busy_ = 0;
    if (m->pending_ && m->armed_) {
      m->pending_ = 0;
      if (m->due(false)) m->jump();
    }
    return p;
  }
  static void Free(void* self, void* p) {
    auto* m = static_cast<ParseMemory*>(self);
    if (m->arena_) return;
    m->busy_ = 1;
    m->heap_.Free(p);
    m->busy_ = 0;
    if (m->pending_ && m->armed_) {
      m->pending_ = 0;
      if (m->due(false)) m->jump();
    }
  }

  GumboOptions opts_;
  ParseArena* arena_ = nullptr;
  TrackedHeap heap_;
  const base::Context* ctx_;
  uint64_t cancelWatch_ = 0;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::chrono::nanoseconds budget_;
  std::chrono::nanoseconds deadline_{};
  volatile sig_atomic_t armed_ = 0, inParse_ = 0, busy_ = 0, pending_ = 0;
  uint32_t count_ = 0;
  Stop stop_ = Stop::kNone;
  sigjmp_buf jump_;
};

void onParseTick(int) {
  const int saved = errno;
  if (ParseMemory* m = tTimedParse) m->Tick();
  errno = saved;
}

GumboVector* childrenOf(GumboNode* n) {
  if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
  if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
  return nullptr;
}

// Input text as the HTML5 input stream sees it: CR LF and lone CR become LF,
// invalid UTF-8 becomes U+FFFD.
std::string normaliseRaw(std::string_view raw) {
  std::string s;
  s.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      s += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      s += raw[i];
    }
  }
  if (!base::ValidUTF8(s)) s = base::ToValidUTF8(s);
  return s;
}

bool containsNoscript(std::string_view s) {
  static constexpr std::string_view kWord = "noscript";
  if (s.size() < kWord.size()) return false;
  // One pass over the bytes: (c | 0x20) is 'n' for 'n' and 'N' alone.
  const size_t last = s.size() - kWord.size();
  for (size_t i = 0; i <= last; ++i)
    if ((static_cast<unsigned char>(s[i]) | 0x20) == 'n' && base::AsciiEqualFold(s.substr(i, kWord.size()), kWord))
      return true;
  return false;
}

// End of the raw text that starts at `from`: the next "</noscript" followed by
// white space, "/" or ">", as the tokenizer's raw-text state ends; or the end.
size_t rawTextEnd(std::string_view s, size_t from) {
  static constexpr std::string_view kEnd = "</noscript";
  for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2)) {
    if (i + kEnd.size() > s.size()) break;
    if (!base::AsciiEqualFold(s.substr(i, kEnd.size()), kEnd)) continue;
    if (i + kEnd.size() == s.size()) return i;
    char c = s[i + kEnd.size()];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>') return i;
  }
  return s.size();
}

struct Range {
  size_t begin, end;
};

bool isRealNoscript(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_NOSCRIPT &&
         n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && n->v.element.original_tag.length > 0;
}

}  // namespace

// Converts a gumbo tree into a Document, iteratively.
class Builder {
 public:
  // raw_texts: noscript contents already cut out of `input`, by the offset
  // just after their start tag.
  Builder(std::string_view input, Document& doc, const std::vector<std::pair<size_t, std::string>>& raw_texts)
      : input_(input), doc_(doc), raw_texts_(raw_texts) {}

  // capped: the markup was already cut down to the depth kept.
  void Run(GumboOutput* out, bool capped) {
    doc_.nesting_capped_ = capped;
    if (containsNoscript(input_)) collectNoscripts(out->document);
    const GumboDocument& gd = out->document->v.document;
    if (gd.has_doctype) doc_.root()->AppendChild(doc_.CreateDoctype(gd.name ? gd.name : ""));

    // depth: of the parent (the document node is 0).
    struct Item {
      GumboNode* g;
      Node* parent;
      size_t depth;
    };
    std::vector<Item> stack;
    auto pushChildren = [&](GumboNode* g, Node* parent, size_t depth) {
      GumboVector* kids = childrenOf(g);
      if (!kids) return;
      for (unsigned i = kids->length; i-- > 0;)
        stack.push_back({static_cast<GumboNode*>(kids->data[i]), parent, depth});
    };
    pushChildren(out->document, doc_.root(), 0);
    while (!stack.empty()) {
      Item it = stack.back();
      stack.pop_back();
      GumboNode* g = it.g;
      if (insideNoscript(g)) {
        // Source that belongs to a noscript's raw text: gumbo parsed it as
        // markup, a browser with scripting would not. Keep only what the
        // parser made up around it (such as an implied <body>).
        pushChildren(g, it.parent, it.depth);
        continue;
      }
      switch (g->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          if (it.depth >= kMaxTreeDepth) {
            // Too deep to keep: its content joins the deepest kept element.
            doc_.nesting_capped_ = true;
            pushChildren(g, it.parent, it.depth);
            break;
          }
          Node* n = element(g);
          it.parent->AppendChild(n);
          if (isRealNoscript(g)) {
            Range r = noscriptRange(g);
            auto cut = std::lower_bound(raw_texts_.begin(), raw_texts_.end(), r.begin,
                                        [](const auto& e, size_t off) { return e.first < off; });
            if (cut != raw_texts_.end() && cut->first == r.begin) {
              if (!cut->second.empty()) n->AppendChild(doc_.CreateText(cut->second));
            } else if (r.end > r.begin) {
              n->AppendChild(doc_.CreateText(normaliseRaw(input_.substr(r.begin, r.end - r.begin))));
            }
          } else {
            pushChildren(g, n, it.depth + 1);
          }
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          appendText(it.parent, g->v.text.text);
          break;
        case GUMBO_NODE_COMMENT:
          it.parent->AppendChild(doc_.CreateComment(g->v.text.text));
          break;
        case GUMBO_NODE_DOCUMENT:
          break;
      }
    }
  }

 private:
  size_t offsetOf(const char* p) const { return static_cast<size_t>(p - input_.data()); }

  Range noscriptRange(const GumboNode* g) const {
    const GumboStringPiece& tag = g->v.element.original_tag;
    size_t begin = offsetOf(tag.data) + tag.length;
    return {begin, rawTextEnd(input_, begin)};
  }

  void collectNoscripts(GumboNode* root) {
    std::vector<GumboNode*> stack{root};
    while (!stack.empty()) {
      GumboNode* g = stack.back();
      stack.pop_back();
      if (isRealNoscript(g)) ranges_.push_back(noscriptRange(g));
      if (GumboVector* kids = childrenOf(g))
        for (unsigned i = 0; i < kids->length; ++i) stack.push_back(static_cast<GumboNode*>(kids->data[i]));
    }
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  }

  bool insideNoscript(const GumboNode* g) const {
    if (ranges_.empty()) return false;
    size_t off;
    switch (g->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (g->v.element.original_tag.length == 0) return false;  // made up by the parser
        off = offsetOf(g->v.element.original_tag.data);
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_COMMENT:
        if (!g->v.text.original_text.data) return false;
        off = offsetOf(g->v.text.original_text.data);
        break;
      default:
        return false;
    }
    if (off >= input_.size()) return false;
    // Last range starting at or before off.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), off,
                               [](size_t o, const Range& r) { return o < r.begin; });
    while (it != ranges_.begin()) {
      --it;
      if (off < it->end) return true;
      // Ranges may nest only if one noscript sat in another's source; the
      // outer one then starts earlier and ends no earlier, so keep looking.
    }
    return false;
  }

  void appendText(Node* parent, const char* text) {
    if (!text || !*text) return;
    // gumbo can split a run of text into neighbouring nodes; a browser holds one.
    if (Node* last = parent->last_child(); last && last->IsText()) {
      last->text_ += text;
      return;
    }
    parent->AppendChild(doc_.CreateText(text));
  }

  Node* element(GumboNode* g) {
    const GumboElement& e = g->v.element;
    Namespace ns = e.tag_namespace == GUMBO_NAMESPACE_SVG      ? Namespace::SVG
                   : e.tag_namespace == GUMBO_NAMESPACE_MATHML ? Namespace::MathML
                                                               : Namespace::HTML;
    std::string name;
    GumboStringPiece piece = e.original_tag;
    if (piece.length > 0) gumbo_tag_from_original_text(&piece);
    if (ns == Namespace::SVG && piece.length > 0) {
      if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) name = adjusted;
    }
    if (name.empty()) {
      if (e.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(e.tag);
      } else if (piece.length > 0) {
        name = base::AsciiLower(std::string_view(piece.data, piece.length));
      }
    }
    if (e.tag == GUMBO_TAG_TEMPLATE || g->type == GUMBO_NODE_TEMPLATE) name = "template";
    Node* n = doc_.CreateElement(name, ns);
    n->attrs_.reserve(e.attributes.length);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      auto* a = static_cast<GumboAttribute*>(e.attributes.data[i]);
      std::string key;
      switch (a->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK: key = "xlink:"; break;
        case GUMBO_ATTR_NAMESPACE_XML: key = "xml:"; break;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
          if (std::strcmp(a->name, "xmlns") != 0) key = "xmlns:";
          break;
        default: break;
      }
      key += a->name;
      n->attrs_.push_back({std::move(key), a->value ? a->value : ""});
    }
    return n;
  }

  std::string_view input_;
  Document& doc_;
  const std::vector<std::pair<size_t, std::string>>& raw_texts_;
  std::vector<Range> ranges_;
};

namespace {

// When gumbo's tree does not keep a noscript's content inside it (in the head
// its markup ends the head; in a table it is foster-parented), the tree no
// longer looks like a browser's. Cut such content out of the input, so that
// the reparse sees empty noscript elements in their right places, and keep
// the cut text to put back as each one's text. Returns false when every
// noscript closed where its raw text ends (the common case).
bool cutNoscripts(std::string_view input, GumboNode* root, std::string& cut,
                  std::vector<std::pair<size_t, std::string>>& raw_texts) {
  struct Found {
    size_t begin, end;
    bool clean;
  };
  std::vector<Found> found;
  std::vector<GumboNode*> stack{root};
  while (!stack.empty()) {
    GumboNode* g = stack.back();
    stack.pop_back();
    if (isRealNoscript(g)) {
      const GumboElement& e = g->v.element;
      size_t begin = static_cast<size_t>(e.original_tag.data - input.data()) + e.original_tag.length;
      size_t end = rawTextEnd(input, begin);
      bool clean = e.original_end_tag.length > 0 && static_cast<size_t>(e.original_end_tag.data - input.data()) == end;
      found.push_back({begin, end, clean});
    }
    if (GumboVector* kids = childrenOf(g))
      for (unsigned i = 0; i < kids->length; ++i) stack.push_back(static_cast<GumboNode*>(kids->data[i]));
  }
  bool any_unclean = false;
  for (const auto& f : found) any_unclean |= !f.clean;
  if (!any_unclean) return false;
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.begin < b.begin; });
  cut.reserve(input.size());
  size_t prev = 0;
  for (const auto& f : found) {
    if (f.begin < prev) continue;  // inside an earlier noscript's raw text
    cut.append(input.substr(prev, f.begin - prev));
    raw_texts.emplace_back(cut.size(), normaliseRaw(input.substr(f.begin, f.end - f.begin)));
    prev = f.end;
  }
  cut.append(input.substr(prev));
  return true;
}

}  // namespace

base::Result<Document> Parse(std::string_view input) { return Parse(input, base::Context::Background()); }

base::Result<Document> Parse(std::string_view input, const base::Context& ctx) { return Parse(input, ctx, {}); }

std::chrono::milliseconds ParseWorkBudget(size_t size) {
  return kParseWorkBase + std::chrono::milliseconds(static_cast<int64_t>(
                              static_cast<double>(size) / double(1 << 20) * double(kParseWorkPerMiB.count())));
}

base::Result<Document> Parse(std::string_view input, const base::Context& ctx, const ParseLimits& limits) {
  if (input.size() > (size_t{1} << 31)) return base::Fail("parse html: input too large", base::ErrorKind::Invalid);
  static const char kEmpty[] = "";
  const char* data = input.empty() ? kEmpty : input.data();
  std::string_view text(data, input.size());
  // The tree builder's cost grows with the square of the nesting; markup
  // nested past what the tree keeps is cut down before it runs, and tags on
  // which it would abort are left out.
  bool too_deep = false;
  std::optional<std::string> shallow;
  if (limits.capNesting) {
    auto capped = CapNesting(text, ctx, kMaxTreeDepth, &too_deep);
    if (!capped) return base::FailWrap("parse html", capped.error());
    shallow = std::move(*capped);
  }
  if (shallow) text = *shallow;
  TRY(ctx.Check());
  const std::chrono::milliseconds budget = limits.work.value_or(ParseWorkBudget(input.size()));
  ParseMemory memory(text.size(), &ctx, budget);
  auto failed = [&]() -> base::Error {
    switch (memory.stopped()) {
      case ParseMemory::Stop::kContext:
        return base::Error("parse html: " + ctx.Err().value_or(base::Error("context canceled")).message(),
                           ctx.Err() ? ctx.Err()->kind() : base::ErrorKind::Canceled);
      case ParseMemory::Stop::kBudget:
        return base::Error(fmt::format("parse html: the markup takes the tree builder more than {} ms of work, "
                                       "more than a page of its size may",
                                       budget.count()),
                           base::ErrorKind::Invalid);
      default:
        return base::Error("parse html: parser failed");
    }
  };
  GumboOutput* out = memory.Run(text.data(), text.size());
  if (!out) return std::unexpected(failed());
  std::string cut;
  std::vector<std::pair<size_t, std::string>> raw_texts;
  if (containsNoscript(text) && cutNoscripts(text, out->document, cut, raw_texts)) {
    // The cut is markup the pre-pass has not seen: with the noscripts'
    // content gone, it may nest deeper or reach a state where the builder
    // aborts. Where the pre-pass would change it, the first parse stays.
    auto recapped = CapNesting(cut, ctx);
    if (!recapped || *recapped) {
      raw_texts.clear();
      if (!recapped) return base::FailWrap("parse html", recapped.error());
    } else {
      memory.Release();
      TRY(ctx.Check());
      text = cut;
      out = memory.Run(cut.empty() ? kEmpty : cut.data(), cut.size());
      if (!out) return std::unexpected(failed());
    }
  }
  Document doc;
  Builder(text, doc, raw_texts).Run(out, too_deep);
  return doc;
}

size_t BuilderDepth(std::string_view markup) {
  static const char kEmpty[] = "";
  ParseMemory memory(markup.size());
  GumboOutput* out = memory.Run(markup.empty() ? kEmpty : markup.data(), markup.size());
  if (!out) return 0;
  size_t deepest = 0;
  std::vector<std::pair<GumboNode*, size_t>> stack{{out->document, 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) ++d;
    deepest = std::max(deepest, d);
    if (GumboVector* kids = childrenOf(n))
      for (unsigned i = 0; i < kids->length; ++i) stack.push_back({static_cast<GumboNode*>(kids->data[i]), d});
  }
  return deepest;
}

std::optional<Document> ParseUnlessBlank(std::string_view html) {
  if (base::TrimSpace(html).empty()) return std::nullopt;
  auto doc = Parse(html);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace html
