// Compressors for test bodies.
#pragma once

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace testnet {

// windowBits 15 gives the zlib format, 31 gzip, -15 raw deflate.
inline std::string Deflate(const std::string& in, int windowBits) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = in.size();
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
inline std::string Gzip(const std::string& in) { return Deflate(in, 31); }
inline std::string Zlib(const std::string& in) { return Deflate(in, 15); }

// A quality of 1 compresses hundreds of megabytes in a moment.
inline std::string Brotli(const std::string& in, int quality = BROTLI_DEFAULT_QUALITY) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 64;
  std::string out(size, '\0');
  BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Sends body as it is, with a fixed length: the test server compresses the
// bodies it holds whole (text types, for a client that accepts an encoding),
// which would wrap an already compressed body a second time.
inline void SendAsIs(httplib::Response& res, std::string body, const char* type) {
  auto data = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(data->size(), type, [data](size_t offset, size_t length, httplib::DataSink& sink) {
    sink.write(data->data() + offset, std::min(length, data->size() - offset));
    return true;
  });
}

}  // namespace testnet
