/*
 * Copies an html tree into a libxml2 document and evaluates XPath expressions against that copy.
 * From walks the tree with an explicit stack and hands the finished document to Impl, which frees
 * it when the last XPathDocument sharing it goes away. FirstText compiles and runs one expression
 * per call and returns its text as an own string, so the result outlives the document.
 * XPathFirstText chains parsing, copying and evaluation, and TRY passes on the first error.
 */
#include "html/xpath.h"

#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <mutex>
#include <vector>

namespace html {

namespace {

void silentGeneric(void*, const char*, ...) {}
void silentStructured(void*, xmlErrorPtr) {}

// libxml2 keeps its error handlers per thread; set ours on every thread that
// calls in, so nothing reaches standard error.
void quietLibxml() {
  // Concurrent first callers wait here until the one initialisation of the library has finished.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  xmlSetGenericErrorFunc(nullptr, silentGeneric);
  xmlSetStructuredErrorFunc(nullptr, silentStructured);
}

// Borrows the buffer of s, so the string must stay alive and unchanged while libxml2 reads it.
const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

}  // namespace

struct XPathDocument::Impl {
  xmlDocPtr doc = nullptr;
  ~Impl() {
    if (doc) xmlFreeDoc(doc);
  }
};

base::Result<XPathDocument> XPathDocument::From(const Document& src) {
  quietLibxml();
  auto impl = std::make_shared<Impl>();
  // Impl owns the document from here on, so every early return below also frees the nodes already
  // attached to it.
  impl->doc = htmlNewDocNoDtD(nullptr, nullptr);
  if (!impl->doc) return base::Fail("xpath: out of memory");
  xmlDocPtr doc = impl->doc;

  struct Item {
    const Node* n;
    xmlNodePtr parent;
  };
  // Children are pushed last to first and therefore popped first to last, and a node is attached
  // before its children are popped. Appending thus keeps document order: for a p holding "x" and
  // then a b, the text is added before the b.
  std::vector<Item> stack;
  for (const Node* c = src.root()->last_child(); c; c = c->prev_sibling())
    stack.push_back({c, reinterpret_cast<xmlNodePtr>(doc)});
  bool have_root = false;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const Node* n = it.n;
    xmlNodePtr made = nullptr;
    switch (n->type()) {
      case NodeType::Element: {
        made = xmlNewDocNode(doc, nullptr, xc(n->name()), nullptr);
        if (!made) return base::Fail("xpath: out of memory");
        for (const auto& a : n->attrs()) xmlNewProp(made, xc(a.name), xc(a.value));
        // The first top-level element becomes the document's root element; further ones are
        // appended beside it.
        if (it.parent == reinterpret_cast<xmlNodePtr>(doc) && !have_root) {
          xmlDocSetRootElement(doc, made);
          have_root = true;
        } else {
          xmlAddChild(it.parent, made);
        }
        for (const Node* c = n->last_child(); c; c = c->prev_sibling()) stack.push_back({c, made});
        break;
      }
      case NodeType::Text:
        // xmlAddChild may merge the new text into a preceding text node and free it, so made must
        // not be used after the call.
        made = xmlNewDocTextLen(doc, xc(n->data()), static_cast<int>(n->data().size()));
        if (made) xmlAddChild(it.parent, made);
        break;
      case NodeType::Comment:
        made = xmlNewDocComment(doc, xc(n->data()));
        if (made) xmlAddChild(it.parent, made);
        break;
      case NodeType::Doctype:
      case NodeType::Document:
        break;
    }
  }
  XPathDocument out;
  out.impl_ = std::move(impl);
  return out;
}

base::Result<std::optional<std::string>> XPathDocument::FirstText(std::string_view expression) const {
  // A default-constructed object has no Impl and answers like a document in which nothing matched.
  if (!impl_ || !impl_->doc) return std::optional<std::string>();
  quietLibxml();
  // A string_view need not end in a NUL, which libxml2 relies on, hence the copy.
  std::string expr(expression);
  // The three owners are destroyed in reverse order, so the result and the compiled expression go
  // before their context.
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(impl_->doc),
                                                                     xmlXPathFreeContext);
  if (!ctx) return base::Fail("xpath: out of memory");
  ctx->error = silentStructured;
  std::unique_ptr<xmlXPathCompExpr, void (*)(xmlXPathCompExprPtr)> comp(xmlXPathCtxtCompile(ctx.get(), xc(expr)),
                                                                        xmlXPathFreeCompExpr);
  if (!comp) return base::Fail("invalid xpath expression: " + expr, base::ErrorKind::Invalid);
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> res(xmlXPathCompiledEval(comp.get(), ctx.get()),
                                                                   xmlXPathFreeObject);
  if (!res) return base::Fail("invalid xpath expression: " + expr, base::ErrorKind::Invalid);
  // An expression such as count(//a) is valid but yields a number, so it ends here as nullopt and
  // not as an error.
  if (res->type != XPATH_NODESET || !res->nodesetval || res->nodesetval->nodeNr == 0)
    return std::optional<std::string>();
  xmlNodePtr node = res->nodesetval->nodeTab[0];
  // xmlNodeGetContent returns a buffer the caller owns; it is copied into text and then released
  // with xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  if (content) xmlFree(content);
  return std::optional<std::string>(std::move(text));
}

base::Result<std::optional<std::string>> XPathFirstText(std::string_view html, std::string_view expression) {
  auto doc = TRY(Parse(html));
  auto xdoc = TRY(XPathDocument::From(doc));
  return xdoc.FirstText(expression);
}

}  // namespace html
