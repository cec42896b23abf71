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

// head, then unit repeated until total bytes, compressed as a stream (the
// whole is never held): a body that opens into far more than it weighs.
inline std::string GzipRepeated(const std::string& head, const std::string& unit, size_t total) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buf[1 << 16];
  auto feed = [&](const std::string& in, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (size_t sent = head.size(); sent < total; sent += unit.size()) feed(unit, Z_NO_FLUSH);
  feed(std::string(), Z_FINISH);
  deflateEnd(&zs);
  return out;
}

inline std::string BrotliRepeated(const std::string& head, const std::string& unit, size_t total) {
  BrotliEncoderState* st = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(st, BROTLI_PARAM_QUALITY, 5);
  std::string out;
  auto feed = [&](const std::string& in, BrotliEncoderOperation op) {
    size_t availIn = in.size();
    const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(in.data());
    do {
      size_t availOut = 0;
      BrotliEncoderCompressStream(st, op, &availIn, &nextIn, &availOut, nullptr, nullptr);
      size_t n = 0;
      const uint8_t* data = BrotliEncoderTakeOutput(st, &n);
      out.append(reinterpret_cast<const char*>(data), n);
    } while (availIn > 0 || BrotliEncoderHasMoreOutput(st) ||
             (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(st)));
  };
  feed(head, BROTLI_OPERATION_PROCESS);
  for (size_t sent = head.size(); sent < total; sent += unit.size()) feed(unit, BROTLI_OPERATION_PROCESS);
  feed(std::string(), BROTLI_OPERATION_FINISH);
  BrotliEncoderDestroyInstance(st);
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
