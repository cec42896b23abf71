/*
 * Undoes gzip, deflate and Brotli coding while a response body is being read.
 * DecompressTransport::RoundTrip sends the request on, then wraps the answer's body in one decoder
 * per coding, so a Read on the outermost decoder pulls compressed bytes through those below it.
 * The gzip and deflate factories take and check the header bytes first, then hand them to ZlibBody
 * as its initial input; Brotli has no such step and reports bad data on Read. Each decoder owns
 * the body beneath it, so closing or destroying the outer one closes the whole stack.
 */
#include "net/decode.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <cstring>

#include "base/strings.h"

namespace http {
namespace {

constexpr size_t kChunk = 32768;

// Reads exactly n bytes from the body (fewer only at its end).
base::Result<std::string> readPrefix(Body& body, size_t n) {
  std::string out;
  char buf[16];
  while (out.size() < n) {
    size_t got = TRY(body.Read(buf, std::min(sizeof buf, n - out.size())));
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

base::Error shortHeader(size_t have) { return base::Error(have == 0 ? "EOF" : "unexpected EOF"); }

// zlib-based decoder for both gzip (with member concatenation) and the zlib
// format. `head` holds bytes already taken from the body to check the header.
class ZlibBody : public Body {
 public:
  ZlibBody(std::unique_ptr<Body> inner, std::string head, bool gzip)
      : inner_(std::move(inner)), in_(std::move(head)), gzip_(gzip) {
    // inflateInit2 reads the allocator and input fields, so they must be set before the call; null
    // allocators select zlib's own.
    std::memset(&zs_, 0, sizeof zs_);
    // Adding 16 to the window bits (16 + 15 = 31) makes zlib expect a gzip wrapper instead of a
    // zlib one. A constructor cannot return an error, so a failed start is kept in ok_ and
    // reported by Read.
    ok_ = inflateInit2(&zs_, gzip ? 16 + MAX_WBITS : MAX_WBITS) == Z_OK;
  }
  ~ZlibBody() override { (void)Close(); }

  base::Result<size_t> Read(char* buf, size_t n) override {
    if (!inner_ || n == 0) return size_t{0};
    if (!ok_) return base::Fail(gzip_ ? "gzip: cannot start decoder" : "zlib: cannot start decoder");
    while (true) {
      if (ended_) {
        // A gzip stream may hold several members; anything after a zlib
        // stream is ignored.
        if (!gzip_) return size_t{0};
        if (inOff_ >= in_.size() && !TRY(fill())) return size_t{0};
        // The reset keeps the window settings and leaves in_ alone: bytes from inOff_ on are taken
        // as the next member's header, so trailing bytes that are not gzip end in "gzip: invalid
        // header".
        inflateReset(&zs_);
        ended_ = false;
      }
      if (inOff_ >= in_.size() && !eof_) TRY(fill());
      // Pointers are set again on every pass, because fill() may reallocate in_ and the caller's
      // buffer can differ between calls.
      zs_.next_in = reinterpret_cast<Bytef*>(in_.data() + inOff_);
      zs_.avail_in = static_cast<uInt>(in_.size() - inOff_);
      zs_.next_out = reinterpret_cast<Bytef*>(buf);
      // zlib counts in uInt, which may be narrower than size_t, so one call offers it at most 1 <<
      // 30 bytes. The computation of produced must use the same limit.
      zs_.avail_out = static_cast<uInt>(std::min<size_t>(n, 1 << 30));
      int rc = inflate(&zs_, Z_NO_FLUSH);
      inOff_ = in_.size() - zs_.avail_in;
      size_t produced = std::min<size_t>(n, 1 << 30) - zs_.avail_out;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        if (produced > 0) return produced;
        // Returning 0 here would tell the reader that the body is over, although another gzip
        // member may follow; the next pass decides.
        continue;
      }
      if (rc == Z_NEED_DICT) return base::Fail(gzip_ ? "gzip: invalid header" : "zlib: invalid dictionary");
      if (rc == Z_DATA_ERROR) return base::Fail(dataError());
      if (rc == Z_MEM_ERROR) return base::Fail("out of memory");
      if (produced > 0) return produced;
      if (rc == Z_BUF_ERROR || rc == Z_OK) {
        // Input that runs out before Z_STREAM_END is a truncated stream. The test comes after
        // inflate so that output zlib still holds is delivered first.
        if (eof_ && inOff_ >= in_.size()) return base::Fail("unexpected EOF");
        if (inOff_ >= in_.size()) TRY(fill());
        continue;
      }
      return base::Fail(dataError());
    }
  }

  base::Status Close() override {
    if (!inner_) return {};
    // ok_ guards against ending a stream that was never started. A null inner_ marks the body as
    // closed, which makes the destructor's call harmless after an explicit Close.
    if (ok_) inflateEnd(&zs_);
    ok_ = false;
    auto st = inner_->Close();
    inner_.reset();
    return st;
  }

 private:
  std::string dataError() const {
    std::string msg = zs_.msg ? zs_.msg : "invalid data";
    if (msg == "incorrect header check" || msg == "unknown compression method")
      return gzip_ ? "gzip: invalid header" : "zlib: invalid header";
    if (msg == "incorrect data check" || msg == "incorrect length check")
      return gzip_ ? "gzip: invalid checksum" : "zlib: invalid checksum";
    return "flate: corrupt input (" + msg + ")";
  }

  // Refills the input buffer; false at the end of the body.
  base::Result<bool> fill() {
    in_.resize(kChunk);
    inOff_ = 0;
    size_t got = TRY(inner_->Read(in_.data(), in_.size()));
    in_.resize(got);
    if (got == 0) eof_ = true;
    return got > 0;
  }

  std::unique_ptr<Body> inner_;
  std::string in_;
  size_t inOff_ = 0;
  bool gzip_;
  bool ok_ = false;
  bool ended_ = false;
  bool eof_ = false;
  z_stream zs_;
};

class BrotliBody : public Body {
 public:
  explicit BrotliBody(std::unique_ptr<Body> inner)
      : inner_(std::move(inner)), st_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliBody() override { (void)Close(); }

  base::Result<size_t> Read(char* buf, size_t n) override {
    if (!inner_ || n == 0 || finished_) return size_t{0};
    if (!st_) return base::Fail("brotli: cannot start decoder");
    while (true) {
      const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in_.data() + inOff_);
      size_t avail_in = in_.size() - inOff_;
      uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
      size_t avail_out = n;
      auto rc = BrotliDecoderDecompressStream(st_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      inOff_ = in_.size() - avail_in;
      size_t produced = n - avail_out;
      if (rc == BROTLI_DECODER_RESULT_ERROR)
        return base::Fail(std::string("brotli: ") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st_)));
      if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
        // Later reads return 0 from here on, and input after the end of the Brotli stream is
        // ignored.
        finished_ = true;
        return produced;
      }
      // Decoded bytes are handed over before more input is requested, so the reader does not wait
      // on the body below for data already available.
      if (produced > 0) return produced;
      if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
        in_.resize(kChunk);
        inOff_ = 0;
        size_t got = TRY(inner_->Read(in_.data(), in_.size()));
        in_.resize(got);
        if (got == 0) return base::Fail("unexpected EOF");
      }
    }
  }

  base::Status Close() override {
    if (!inner_) return {};
    if (st_) BrotliDecoderDestroyInstance(st_);
    st_ = nullptr;
    auto s = inner_->Close();
    inner_.reset();
    return s;
  }

 private:
  std::unique_ptr<Body> inner_;
  BrotliDecoderState* st_;
  std::string in_;
  size_t inOff_ = 0;
  bool finished_ = false;
};

}  // namespace

base::Result<std::unique_ptr<Body>> NewGzipBody(std::unique_ptr<Body> compressed) {
  auto head = readPrefix(*compressed, 10);
  if (!head) {
    (void)compressed->Close();
    return base::Fail(head.error());
  }
  const std::string& h = *head;
  if (h.size() < 10) {
    (void)compressed->Close();
    return base::Fail(shortHeader(h.size()));
  }
  auto b = [&](size_t i) { return static_cast<unsigned char>(h[i]); };
  // The first two bytes identify gzip, the third must name method 8 (deflate), and the top three
  // flag bits are reserved and must be zero.
  if (b(0) != 0x1f || b(1) != 0x8b || b(2) != 8 || (b(3) & 0xe0) != 0) {
    (void)compressed->Close();
    return base::Fail("gzip: invalid header");
  }
  // The ten bytes travel along because zlib parses the header itself and would fail without them.
  return std::unique_ptr<Body>(std::make_unique<ZlibBody>(std::move(compressed), std::move(*head), true));
}

base::Result<std::unique_ptr<Body>> NewDeflateBody(std::unique_ptr<Body> compressed) {
  auto head = readPrefix(*compressed, 2);
  if (!head) {
    (void)compressed->Close();
    return base::Fail(head.error());
  }
  const std::string& h = *head;
  if (h.size() < 2) {
    (void)compressed->Close();
    return base::Fail(shortHeader(h.size()));
  }
  unsigned cmf = static_cast<unsigned char>(h[0]), flg = static_cast<unsigned char>(h[1]);
  // For the bytes 0x78 0x9c the method is 8, the window field is 7, and 0x789c = 30876 = 31 * 996,
  // so the header passes.
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
    (void)compressed->Close();
    return base::Fail("zlib: invalid header");
  }
  // This flag announces a preset dictionary, which the decoder has no way to supply.
  if (flg & 0x20) {
    (void)compressed->Close();
    return base::Fail("zlib: invalid dictionary");
  }
  return std::unique_ptr<Body>(std::make_unique<ZlibBody>(std::move(compressed), std::move(*head), false));
}

std::unique_ptr<Body> NewBrotliBody(std::unique_ptr<Body> compressed) {
  return std::make_unique<BrotliBody>(std::move(compressed));
}

namespace {

// The codings of a Content-Encoding text in the order the server applied
// them, or none when one of them is not a coding this layer decodes (the
// body then stays as received).
std::vector<std::string_view> knownCodings(std::string_view enc) {
  std::vector<std::string_view> out;
  while (!enc.empty()) {
    size_t comma = enc.find(',');
    std::string_view one = base::TrimSpace(enc.substr(0, comma));
    // One unknown name rejects the whole list: "gzip, zstd" gives none, as does the empty item in
    // "gzip,,br". A trailing comma, as in "gzip,", is accepted because nothing is left to scan.
    if (one != "br" && one != "gzip" && one != "deflate") return {};
    out.push_back(one);
    if (comma == std::string_view::npos) break;
    enc.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

base::Result<Response> DecompressTransport::RoundTrip(Request req) {
  if (!req.headers.Has("Accept-Encoding")) req.headers.Set("Accept-Encoding", "br, gzip, deflate");
  // The request is moved into the next layer below, so the address is copied first for the
  // recorder.
  const std::string url = req.url;
  Response resp = TRY(base_->RoundTrip(std::move(req)));

  // Several codings, in one header or in several, were applied in the order
  // listed: the last one is undone first.
  std::string enc = base::Join(resp.headers.Values("Content-Encoding"), ", ");
  if (!enc.empty() && recorder_) {
    recorder_(url, enc);
    resp.headers.Set("X-Original-Content-Encoding", enc);
  }
  // The views point into enc, which must stay alive and unchanged until the loop is done.
  const std::vector<std::string_view> codings = knownCodings(enc);
  if (codings.empty()) return resp;
  // For "gzip, br" the Brotli decoder goes on first and the gzip decoder on top of it. Creating
  // the latter already reads ten bytes through the former, so a Brotli error can surface here.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    if (*it == "br") {
      resp.body = NewBrotliBody(std::move(resp.body));
    } else if (*it == "gzip") {
      auto decoded = NewGzipBody(std::move(resp.body));
      if (!decoded) return base::FailWrap("failed to create gzip reader", decoded.error());
      resp.body = std::move(*decoded);
    } else {
      resp.body = TRY(NewDeflateBody(std::move(resp.body)));
    }
  }
  resp.headers.Del("Content-Encoding");
  resp.contentLength = -1;
  return resp;
}

}  // namespace http
