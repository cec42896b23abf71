/*
 * Works out which encoding a page's bytes are in and turns them into UTF-8. SniffHTMLEncoding asks
 * its sources in a fixed order: byte order mark, HTTP charset, declaration in the markup, then
 * whether the bytes are valid UTF-8, with windows-1252 as the last resort. Labels are mapped
 * through kLabels to one canonical name, and DecodeToUTF8 looks that name up in kDecoders to
 * choose how to decode. Single-byte encodings use tables that are built once and shared by all
 * threads, while multi-byte ones open an ICU converter for each call.
 */
#include "scraper/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "base/strings.h"

namespace scraper {
namespace {

// One alias and its canonical name. The encoding must be spelled exactly as in kDecoders, because
// decoderFor compares case and all, and a name it does not find is decoded as UTF-8.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// Every label browsers know, with the encoding it names.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// How each encoding is decoded: by ICU's converter of that name, with the
// few bytes where ICU's tables differ from the browsers' mended.
enum class Kind { UTF8, SingleByte, MultiByte, Replacement, UserDefined };

// Bit flags, so one decoder can carry several. The ICU callback reads the lone-0x80 and
// ASCII-trail bits, UTF16Sink reads the private-use, U+0080 and Big5 bits, and singleByteTable
// reads the private-use and KOI8 bits.
enum Mend : unsigned {
  kNone = 0,
  kPrivateUseIsError = 1,  // ICU gives private-use characters where browsers have no mapping
  kByte80IsEuro = 2,       // GBK and gb18030: a lone 0x80 is the euro sign
  kByte80IsU0080 = 4,      // Shift_JIS: a lone 0x80 is U+0080
  kU0080IsError = 8,       // EUC-KR: 0x80 starts no character
  kKOI8RU = 16,            // KOI8-U as browsers read it carries two Belarusian letters
  kBig5Pairs = 32,         // four Big5 codes that browsers read as a letter and a combining mark
  kASCIITrailKept = 64,    // an unmapped two-byte code whose second byte is ASCII gives that byte back
};

// How one canonical encoding is decoded. A null icu on a SingleByte row makes singleByteTable use
// the ISO-8859-16 table, so another such row without a converter name would be read as
// ISO-8859-16.
struct Decoder {
  std::string_view encoding;
  Kind kind;
  const char* icu;
  unsigned mend;
};

// A row's position is also its index into the arrays of singleByteTable. The UTF-8 row has to
// stay, as it is the fallback for unknown names. GBK and gb18030 share a converter and mends, so
// they decode alike.
constexpr Decoder kDecoders[] = {
    {"UTF-8", Kind::UTF8, "UTF-8", kNone},
    {"IBM866", Kind::SingleByte, "ibm-866_P100-1995", kNone},
    {"ISO-8859-2", Kind::SingleByte, "ibm-912_P100-1995", kNone},
    {"ISO-8859-3", Kind::SingleByte, "ibm-913_P100-2000", kNone},
    {"ISO-8859-4", Kind::SingleByte, "ibm-914_P100-1995", kNone},
    {"ISO-8859-5", Kind::SingleByte, "ibm-915_P100-1995", kNone},
    {"ISO-8859-6", Kind::SingleByte, "ibm-1089_P100-1995", kNone},
    {"ISO-8859-7", Kind::SingleByte, "ibm-9005_X110-2007", kNone},
    {"ISO-8859-8", Kind::SingleByte, "ibm-5012_P100-1999", kNone},
    {"ISO-8859-8-I", Kind::SingleByte, "ibm-5012_P100-1999", kNone},
    {"ISO-8859-10", Kind::SingleByte, "iso-8859_10-1998", kNone},
    {"ISO-8859-13", Kind::SingleByte, "ibm-921_P100-1995", kNone},
    {"ISO-8859-14", Kind::SingleByte, "iso-8859_14-1998", kNone},
    {"ISO-8859-15", Kind::SingleByte, "ibm-923_P100-1998", kNone},
    {"ISO-8859-16", Kind::SingleByte, nullptr, kNone},  // not in ICU's data: table below
    {"KOI8-R", Kind::SingleByte, "ibm-878_P100-1996", kNone},
    {"KOI8-U", Kind::SingleByte, "ibm-1168_P100-2002", kKOI8RU},
    {"macintosh", Kind::SingleByte, "macos-0_2-10.2", kNone},
    {"windows-874", Kind::SingleByte, "windows-874-2000", kPrivateUseIsError},
    {"windows-1250", Kind::SingleByte, "ibm-5346_P100-1998", kNone},
    {"windows-1251", Kind::SingleByte, "ibm-5347_P100-1998", kNone},
    {"windows-1252", Kind::SingleByte, "ibm-5348_P100-1997", kNone},
    {"windows-1253", Kind::SingleByte, "ibm-5349_P100-1998", kNone},
    {"windows-1254", Kind::SingleByte, "ibm-5350_P100-1998", kNone},
    {"windows-1255", Kind::SingleByte, "ibm-9447_P100-2002", kNone},
    {"windows-1256", Kind::SingleByte, "ibm-9448_X100-2005", kNone},
    {"windows-1257", Kind::SingleByte, "ibm-9449_P100-2002", kNone},
    {"windows-1258", Kind::SingleByte, "ibm-5354_P100-1998", kNone},
    {"x-mac-cyrillic", Kind::SingleByte, "macos-7_3-10.2", kNone},
    {"GBK", Kind::MultiByte, "gb18030", kByte80IsEuro | kASCIITrailKept},
    {"gb18030", Kind::MultiByte, "gb18030", kByte80IsEuro | kASCIITrailKept},
    {"Big5", Kind::MultiByte, "ibm-1375_P100-2008", kBig5Pairs | kASCIITrailKept},
    {"EUC-JP", Kind::MultiByte, "euc-jp-2007", kASCIITrailKept},
    {"ISO-2022-JP", Kind::MultiByte, "ISO_2022,locale=ja,version=0", kNone},
    {"Shift_JIS", Kind::MultiByte, "ibm-943_P15A-2003", kByte80IsU0080 | kASCIITrailKept},
    {"EUC-KR", Kind::MultiByte, "windows-949-2000", kPrivateUseIsError | kU0080IsError | kASCIITrailKept},
    {"replacement", Kind::Replacement, nullptr, kNone},
    {"UTF-16BE", Kind::MultiByte, "UTF-16BE", kNone},
    {"UTF-16LE", Kind::MultiByte, "UTF-16LE", kNone},
    {"x-user-defined", Kind::UserDefined, nullptr, kNone},
};

// ISO-8859-16 from 0xA0 on (below that it is ASCII and the C1 controls).
constexpr char16_t kISO885916High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Fits in one UTF-16 unit, so it can stand in wherever a single unit is expected.
constexpr char16_t kReplacement = 0xFFFD;

// Takes a canonical name and not a label: "latin1" finds nothing, "windows-1252" does. The pointer
// leads into kDecoders itself, which singleByteTable needs to work out the row's index.
const Decoder* decoderFor(std::string_view encoding) {
  for (const Decoder& d : kDecoders)
    if (d.encoding == encoding) return &d;
  return nullptr;
}

void appendUTF8(std::string& out, char32_t c) { base::AppendRune(out, c); }

// Appends UTF-16 code units as UTF-8, carrying a high surrogate that ends
// one chunk over to the next; a surrogate without its other half (which the
// converters never give) reads as U+FFFD.
class UTF16Sink {
 public:
  // Keeps a reference to out, so the string must outlive the sink.
  UTF16Sink(std::string& out, unsigned mend) : out_(out), mend_(mend) {}
  void Put(char16_t u) {
    // A high surrogate is waiting from the previous call, which may have belonged to the previous
    // chunk.
    if (high_) {
      char16_t h = high_;
      high_ = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        appendUTF8(out_, 0x10000 + ((char32_t(h) - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      // Only the waiting half is lost; u itself is still handled below, so 0xD83D followed by "A"
      // gives U+FFFD and then "A".
      appendUTF8(out_, kReplacement);
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
      return;
    }
    // A low surrogate that follows a high one returned above, so one that gets here has no
    // partner.
    if (u >= 0xDC00 && u <= 0xDFFF) u = kReplacement;
    // Covers the private-use range U+E000 to U+F8FF only; characters built from surrogate pairs
    // have already returned.
    if ((mend_ & kPrivateUseIsError) && u >= 0xE000 && u <= 0xF8FF) u = kReplacement;
    if ((mend_ & kU0080IsError) && u == 0x80) u = kReplacement;
    // The converter gives these four codes as private-use units. Unicode has no single character
    // for the letter E or e with a circumflex and a macron or caron, so each becomes a letter plus
    // a combining mark.
    if (mend_ & kBig5Pairs) {
      char16_t base = 0, mark = 0;
      switch (u) {
        case 0xF325: base = 0x00CA, mark = 0x0304; break;
        case 0xF327: base = 0x00CA, mark = 0x030C; break;
        case 0xF344: base = 0x00EA, mark = 0x0304; break;
        case 0xF346: base = 0x00EA, mark = 0x030C; break;
      }
      // Zero means that the switch matched none of the four and u goes out as it is.
      if (base) {
        appendUTF8(out_, base);
        appendUTF8(out_, mark);
        return;
      }
    }
    appendUTF8(out_, u);
  }
  // To be called after the last Put; otherwise a high surrogate at the very end would vanish
  // without a U+FFFD.
  void Finish() {
    if (high_) appendUTF8(out_, kReplacement);
    high_ = 0;
  }

 private:
  std::string& out_;
  unsigned mend_;
  // The high surrogate waiting for its other half; 0 means none, which no surrogate can equal.
  char16_t high_ = 0;
};

// ICU's substitute for a bad sequence depends on the converter (some give
// U+001A); browsers always give U+FFFD, and a few codes read otherwise.
void toUnicodeCallback(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                       UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  // The context is the address handed to ucnv_setToUCallBack, so the mask must live as long as the
  // converter is in use. Clearing err below tells ICU that the sequence has been dealt with and
  // conversion can go on.
  unsigned mend = *static_cast<const unsigned*>(context);
  *err = U_ZERO_ERROR;
  UChar out[2] = {kReplacement, 0};
  int32_t n = 1;
  // length counts the bytes of the rejected sequence. A lone 0x80 becomes U+20AC for GBK, U+0080
  // for Shift_JIS and U+FFFD where neither bit is set.
  if (length == 1 && static_cast<unsigned char>(codeUnits[0]) == 0x80) {
    if (mend & kByte80IsEuro) out[0] = 0x20AC;
    else if (mend & kByte80IsU0080) out[0] = 0x80;
  } else if (length == 2 && (mend & kASCIITrailKept) && static_cast<unsigned char>(codeUnits[1]) < 0x80) {
    // The lead byte becomes U+FFFD and the ASCII byte is kept: a rejected pair ending in 0x3C
    // gives U+FFFD and "<", so the tag that starts there is not swallowed.
    out[1] = static_cast<unsigned char>(codeUnits[1]);
    n = 2;
  }
  // Written through ICU and not straight to the target, so that units which no longer fit are held
  // back by the converter and come out in the next round.
  ucnv_cbToUWriteUChars(args, out, n, 0, err);
}

// Lets unique_ptr close the converter on every return path.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// bytes through the ICU converter named icu, or nullopt when ICU lacks it.
bool decodeWithICU(std::string_view bytes, const char* icu, const unsigned& mend, std::string& out) {
  // Returns true once the bytes have been run through the converter. Both false returns come
  // before the sink is written to, so out is then unchanged.
  UErrorCode err = U_ZERO_ERROR;
  Converter cnv(ucnv_open(icu, &err));
  if (U_FAILURE(err)) return false;
  ucnv_setToUCallBack(cnv.get(), toUnicodeCallback, &mend, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return false;
  // One sink serves all rounds of the loop, so a surrogate pair split between two fillings of buf
  // is still joined.
  UTF16Sink sink(out, mend);
  const char* src = bytes.data();
  const char* srcEnd = src + bytes.size();
  UChar buf[8192];
  // Each round fills buf at most once while ICU moves src forward: 20000 ASCII bytes in Big5 take
  // rounds of 8192, 8192 and 3616 units.
  while (true) {
    UChar* target = buf;
    // ICU functions do nothing when err already holds a failure, so the overflow of the last round
    // has to be cleared.
    err = U_ZERO_ERROR;
    // Flush is true from the first round because all the input is present; a sequence cut off at
    // the end is then reported to the callback and not kept waiting.
    ucnv_toUnicode(cnv.get(), &target, buf + std::size(buf), &src, srcEnd, nullptr, true, &err);
    for (UChar* p = buf; p < target; ++p) sink.Put(*p);
    // Overflow only means that buf is full and more is to come. Any other outcome ends the loop.
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    break;
  }
  sink.Finish();
  return true;
}

// The 256 characters of a single-byte encoding, read from ICU once.
using ByteTable = std::array<char16_t, 256>;

// Gives the table for a single-byte row, built on first use, or null when ICU cannot open its
// converter. The three static arrays run parallel to kDecoders, and a table is not written again
// once built, so callers may keep the pointer.
const ByteTable* singleByteTable(const Decoder& d) {
  static std::array<ByteTable, std::size(kDecoders)> tables;
  static std::array<std::once_flag, std::size(kDecoders)> once;
  static std::array<bool, std::size(kDecoders)> ok{};
  // The index is a pointer difference, so d has to be an element of kDecoders and not a copy of
  // one.
  size_t i = &d - kDecoders;
  // Threads that arrive during the build wait for it to end, so none of them reads a half-filled
  // table.
  std::call_once(once[i], [&] {
    ByteTable& t = tables[i];
    if (!d.icu) {
      for (int b = 0; b < 0xA0; ++b) t[b] = static_cast<char16_t>(b);
      // The high table starts at 0xA0: byte 0xA4 reads entry 4, which is U+20AC.
      for (int b = 0xA0; b < 0x100; ++b) t[b] = kISO885916High[b - 0xA0];
      ok[i] = true;
      return;
    }
    UErrorCode err = U_ZERO_ERROR;
    Converter cnv(ucnv_open(d.icu, &err));
    // ok stays false and call_once counts the build as done, so a missing converter is not tried
    // again.
    if (U_FAILURE(err)) return;
    // No mends in the callback, so a rejected byte gives plain U+FFFD; the mends are applied to
    // the finished entries below. Static, because the converter keeps its address.
    static const unsigned kPlain = kNone;
    ucnv_setToUCallBack(cnv.get(), toUnicodeCallback, &kPlain, nullptr, nullptr, &err);
    for (int b = 0; b < 0x100; ++b) {
      char byte = static_cast<char>(b);
      UChar u[4];
      // Reset for each byte, or one failure would turn all the later entries into U+FFFD.
      err = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(cnv.get(), u, 4, &byte, 1, &err);
      // A table entry holds exactly one unit, so a byte that yields none or several counts as
      // unmapped.
      char16_t c = U_SUCCESS(err) && n == 1 ? u[0] : kReplacement;
      // The same rule as in UTF16Sink, repeated because table entries do not pass through the
      // sink.
      if ((d.mend & kPrivateUseIsError) && c >= 0xE000 && c <= 0xF8FF) c = kReplacement;
      t[b] = c;
    }
    if (d.mend & kKOI8RU) {
      // The small and capital short U of Belarusian, written over what ICU gave for these two
      // bytes.
      t[0xAE] = 0x045E;
      t[0xBE] = 0x040E;
    }
    ok[i] = true;
  });
  return ok[i] ? &tables[i] : nullptr;
}

// The blanks of HTML, which leave out the vertical tab. The unsigned parameter keeps bytes from
// 0x80 up from turning negative.
bool isBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

bool isAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

bool isAsciiAlpha(unsigned char c) { return isAsciiUpper(c) || (c >= 'a' && c <= 'z'); }

// Changes A to Z only, whatever the locale; bytes of multi-byte characters pass unchanged.
char lowerByte(unsigned char c) { return static_cast<char>(isAsciiUpper(c) ? c + 32 : c); }

// What markup may declare: a UTF-16 name or "x-user-defined" in ASCII bytes
// cannot be right, so browsers read UTF-8 and windows-1252 instead.
std::string_view markupEncoding(std::string_view encoding) {
  // Applied only to names read out of the bytes; an HTTP charset may still name UTF-16 or
  // x-user-defined.
  if (encoding == "UTF-16BE" || encoding == "UTF-16LE") return "UTF-8";
  if (encoding == "x-user-defined") return "windows-1252";
  // An empty name passes through, so an unknown label stays "no answer".
  return encoding;
}

// The prescan's reading of bytes, one position at a time. Running past the
// end anywhere ends the whole prescan without an answer (ok() false).
class Prescan {
 public:
  explicit Prescan(std::string_view b) : b_(b) {}

  // Walks the bytes and gives the first encoding a <meta> declares, or "". The order of the tests
  // matters: comments come before the general "<!" case, and <meta> before other tags, whose
  // attributes are dropped.
  std::string_view Run() {
    while (pos_ < b_.size()) {
      if (starts("<!--")) {
        // Ends at the first "-->" whose ">" comes after the "<" (the dashes
        // of "<!--" count, so "<!-->" is a whole comment).
        size_t end = b_.find("-->", pos_ + 2);
        // An unclosed comment could hide anything that follows, so the prescan gives up.
        if (end == std::string_view::npos) return {};
        pos_ = end + 3;
        continue;
      }
      // The byte after the name has to be a blank or a slash; "<metadata" fails this and is read
      // as an ordinary tag.
      if (startsFold("<meta") && pos_ + 5 < b_.size() && (isBlank(b_[pos_ + 5]) || b_[pos_ + 5] == '/')) {
        // Five letters of "<meta" and the byte after it.
        pos_ += 6;
        std::string_view found = meta();
        if (!ok_) return {};
        if (!found.empty()) return found;
        // meta() stopped on the tag's ">", and this steps over it.
        ++pos_;
        continue;
      }
      if (b_[pos_] == '<' && pos_ + 1 < b_.size() &&
          (isAsciiAlpha(b_[pos_ + 1]) || (b_[pos_ + 1] == '/' && pos_ + 2 < b_.size() && isAsciiAlpha(b_[pos_ + 2])))) {
        // Another tag: its attributes are read (and dropped) so a ">" or a
        // "<meta" inside a quoted value does not count.
        while (pos_ < b_.size() && !isBlank(b_[pos_]) && b_[pos_] != '>') ++pos_;
        if (pos_ >= b_.size()) return {};
        std::string name, value;
        // The work is done in the condition: attribute() moves pos_ along until it reaches the ">"
        // or the bytes run out.
        while (attribute(name, value)) {
        }
        if (!ok_) return {};
        ++pos_;
        continue;
      }
      // Reached by "</" only when no letter follows, as real end tags were taken above. Quotes
      // mean nothing here: "<!doctype html>" ends at its first ">".
      if (starts("<!") || starts("</") || starts("<?")) {
        size_t end = b_.find('>', pos_ + 2);
        if (end == std::string_view::npos) return {};
        pos_ = end + 1;
        continue;
      }
      // Ordinary text, or a "<" that opens nothing, as in "a < b".
      ++pos_;
    }
    return {};
  }

 private:
  // compare cuts the range at the end of the bytes, so a shorter rest is simply unequal. pos_ must
  // not lie past the end; the loop condition in Run sees to that.
  bool starts(std::string_view s) const { return b_.compare(pos_, s.size(), s) == 0; }
  bool startsFold(std::string_view s) const {
    return pos_ + s.size() <= b_.size() && base::AsciiEqualFold(b_.substr(pos_, s.size()), s);
  }

  // The attribute readers call this before looking at a byte. Hitting the end clears ok_, which
  // tells "ran out" apart from the normal end of a tag.
  bool more() {
    if (pos_ < b_.size()) return true;
    ok_ = false;
    return false;
  }

  // The attributes of one <meta>: the encoding they declare, or "" to go on.
  std::string_view meta() {
    // Names already met in this tag; the first of two equal attributes counts and later ones are
    // skipped.
    std::vector<std::string> seen;
    bool gotPragma = false;
    // kNo when a charset attribute set the encoding, kYes when a content attribute did and
    // http-equiv must back it up, kUnset when neither did.
    enum { kUnset, kNo, kYes } needPragma = kUnset;
    bool charsetSet = false;
    std::string_view charset;  // "" with charsetSet: a label browsers do not know
    std::string name, value;
    while (attribute(name, value)) {
      bool dup = false;
      for (const auto& s : seen) dup = dup || s == name;
      if (dup) continue;
      seen.push_back(name);
      if (name == "http-equiv") {
        // Values arrive in lower case, so "Content-Type" matches as well.
        if (value == "content-type") gotPragma = true;
      } else if (name == "content") {
        if (!charsetSet) {
          std::string_view enc = charsetFromContent(value);
          // A content value that names no known encoding leaves charsetSet false, so a charset
          // attribute later in the tag can still declare one.
          if (!enc.empty()) {
            charset = enc;
            charsetSet = true;
            needPragma = kYes;
          }
        }
      } else if (name == "charset") {
        if (!charsetSet) {
          charset = EncodingForLabel(value);
          // Set even when the label is unknown, so that a content attribute later in the tag
          // cannot supply an encoding in its place.
          charsetSet = true;
          needPragma = kNo;
        }
      }
    }
    // The bytes ended inside the tag, so what was found so far does not count.
    if (!ok_) return {};
    if (needPragma == kUnset) return {};
    // Checked after the loop, so http-equiv may stand before or after content. A content attribute
    // with a charset but no http-equiv="content-type" declares nothing.
    if (needPragma == kYes && !gotPragma) return {};
    if (charset.empty()) return {};
    return markupEncoding(charset);
  }

  // One attribute of a tag, its name and value lower-cased in ASCII; false
  // at the tag's end (or at the end of the bytes, which also clears ok_).
  bool attribute(std::string& name, std::string& value) {
    // The caller reuses both strings for each attribute, so they have to start empty.
    name.clear();
    value.clear();
    while (more() && (isBlank(b_[pos_]) || b_[pos_] == '/')) ++pos_;
    if (!ok_ || b_[pos_] == '>') return false;
    // The name.
    while (true) {
      if (!more()) return false;
      unsigned char c = b_[pos_];
      // An "=" ends the name only when there is one; at the very start it becomes the name's first
      // letter.
      if (c == '=' && !name.empty()) {
        ++pos_;
        return attributeValue(value);
      }
      if (isBlank(c)) break;
      // An attribute without a value. The "/" or ">" is left unread for the next call, which skips
      // the one and stops at the other.
      if (c == '/' || c == '>') return true;
      name.push_back(lowerByte(c));
      ++pos_;
    }
    while (more() && isBlank(b_[pos_])) ++pos_;
    if (!ok_) return false;
    // Blanks may stand around the equals sign, as in "charset = utf-8". With no "=" here, pos_ is
    // already at the next attribute or the tag's end.
    if (b_[pos_] != '=') return true;
    ++pos_;
    return attributeValue(value);
  }

  // Reads a quoted, bare or missing value. The closing quote is consumed, but the blank or ">"
  // after a bare value is left for the next call to attribute().
  bool attributeValue(std::string& value) {
    while (more() && isBlank(b_[pos_])) ++pos_;
    if (!ok_) return false;
    unsigned char c = b_[pos_];
    if (c == '"' || c == '\'') {
      ++pos_;
      while (true) {
        // No closing quote before the end of the bytes: the false return comes with ok_ cleared,
        // which ends the prescan.
        if (!more()) return false;
        if (static_cast<unsigned char>(b_[pos_]) == c) {
          ++pos_;
          return true;
        }
        value.push_back(lowerByte(b_[pos_]));
        ++pos_;
      }
    }
    // Nothing between "=" and ">": the value stays empty and the tag ends normally.
    if (c == '>') return true;
    value.push_back(lowerByte(c));
    ++pos_;
    while (true) {
      if (!more()) return false;
      c = b_[pos_];
      // A slash does not end a bare value: charset=utf-8/> gives "utf-8/", which is no known
      // label.
      if (isBlank(c) || c == '>') return true;
      value.push_back(lowerByte(c));
      ++pos_;
    }
  }

  // The encoding named by "charset=" in a content type ("text/html;
  // charset=koi8-r"), or "".
  static std::string_view charsetFromContent(std::string_view s) {
    size_t pos = 0;
    while (true) {
      size_t at = std::string::npos;
      // The bound keeps seven bytes available for each comparison; text shorter than that never
      // enters the loop.
      for (size_t i = pos; i + 7 <= s.size(); ++i)
        if (base::AsciiEqualFold(s.substr(i, 7), "charset")) {
          at = i;
          break;
        }
      if (at == std::string::npos) return {};
      // Just past the seven letters. In "text/html; charset=koi8-r" the word is found at 11, the
      // "=" is at 18 and the label runs from 19.
      size_t i = at + 7;
      while (i < s.size() && isBlank(s[i])) ++i;
      if (i >= s.size() || s[i] != '=') {
        // The word without an equals sign is passed over: in "charset; charset=utf-8" the search
        // resumes at 7 and finds the second one.
        pos = i;
        continue;
      }
      ++i;
      while (i < s.size() && isBlank(s[i])) ++i;
      if (i >= s.size()) return {};
      if (s[i] == '"' || s[i] == '\'') {
        size_t close = s.find(s[i], i + 1);
        // A quote that is never closed gives no encoding, and the search does not go on.
        if (close == std::string_view::npos) return {};
        return EncodingForLabel(s.substr(i + 1, close - i - 1));
      }
      size_t end = i;
      while (end < s.size() && !isBlank(s[end]) && s[end] != ';') ++end;
      return EncodingForLabel(s.substr(i, end - i));
    }
  }

  // Borrowed, so the bytes must outlive the Prescan.
  std::string_view b_;
  size_t pos_ = 0;
  // Never set back to true, and pos_ is not rewound either, so one object serves one Run.
  bool ok_ = true;
};

// The encoding of an XML declaration at the very start ("<?xml version="1.0"
// encoding="Shift_JIS"?>"), or "".
std::string_view xmlDeclarationEncoding(std::string_view b) {
  // Case matters and nothing may stand before the declaration, not even a blank.
  if (b.substr(0, 5) != "<?xml") return {};
  size_t end = b.find('>');
  if (end == std::string_view::npos) return {};
  std::string_view decl = b.substr(0, end);
  // The search starts after the five bytes of "<?xml" and stays within decl, so an "encoding"
  // later in the document is not picked up.
  size_t at = decl.find("encoding", 5);
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  while (i < decl.size() && static_cast<unsigned char>(decl[i]) <= 0x20) ++i;
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  while (i < decl.size() && static_cast<unsigned char>(decl[i]) <= 0x20) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  size_t close = decl.find(decl[i], i + 1);
  if (close == std::string_view::npos) return {};
  std::string_view label = decl.substr(i + 1, close - i - 1);
  if (label.empty()) return {};
  // EncodingForLabel would trim blanks at the ends; this refuses them first, so encoding=" utf-8"
  // gives no answer.
  for (unsigned char c : label)
    if (c <= 0x20) return {};
  return markupEncoding(EncodingForLabel(label));
}

}  // namespace

// Maps a label to its canonical name, ignoring blanks at both ends and ASCII case; " Latin1 "
// gives "windows-1252". The result points to a constant in kLabels and not into label, so it may
// be kept after label is gone.
std::string_view EncodingForLabel(std::string_view label) {
  while (!label.empty() && isBlank(label.front())) label.remove_prefix(1);
  while (!label.empty() && isBlank(label.back())) label.remove_suffix(1);
  // The longest entry in kLabels has 19 characters, so longer input is turned away without a walk
  // through the table.
  if (label.empty() || label.size() > 20) return {};
  for (const Label& l : kLabels)
    if (base::AsciiEqualFold(l.label, label)) return l.encoding;
  return {};
}

std::string_view PrescanEncoding(std::string_view bytes) {
  // A declaration beyond the first 1024 bytes is not seen, and a tag cut in two by this limit ends
  // the prescan as if the input stopped there.
  bytes = bytes.substr(0, 1024);
  // ASCII markup written in UTF-16 without a mark.
  if (bytes.substr(0, 6) == std::string_view("<\0?\0x\0", 6)) return "UTF-16LE";
  // The length is given because the literal contains zero bytes, and without it the view would end
  // at the first one.
  if (bytes.substr(0, 6) == std::string_view("\0<\0?\0x", 6)) return "UTF-16BE";
  std::string_view found = Prescan(bytes).Run();
  if (!found.empty()) return found;
  // Asked last, so a <meta> wins over the XML declaration, which Run merely skips as a "<?"
  // construct. It is also tried when the prescan ran out of bytes.
  return xmlDeclarationEncoding(bytes);
}

// The number is the length of the mark. DecodeToUTF8 returns valid UTF-8 unchanged, mark included,
// so the caller needs it to skip those bytes. Input shorter than a mark just compares unequal.
SniffedEncoding SniffBOM(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return {"UTF-8", 3};
  if (bytes.substr(0, 2) == "\xFE\xFF") return {"UTF-16BE", 2};
  if (bytes.substr(0, 2) == "\xFF\xFE") return {"UTF-16LE", 2};
  return {};
}

SniffedEncoding SniffHTMLEncoding(std::string_view bytes, std::string_view httpCharset) {
  if (SniffedEncoding bom = SniffBOM(bytes); !bom.encoding.empty()) return bom;
  // A missing or unknown HTTP charset does not settle anything; the markup is asked next.
  if (std::string_view http = EncodingForLabel(httpCharset); !http.empty()) return {http, 0};
  if (std::string_view declared = PrescanEncoding(bytes); !declared.empty()) return {declared, 0};
  // Nothing was declared, so this is a guess from the bytes alone, and it is the one result that
  // sets the third field. Pure ASCII ends up here too.
  if (base::ValidUTF8(bytes)) return {"UTF-8", 0, true};
  return {"windows-1252", 0};
}

std::string DecodeToUTF8(std::string_view bytes, std::string_view encoding) {
  const Decoder* d = decoderFor(encoding);
  // Empty and unknown names are decoded as UTF-8, so d is set from here on.
  if (!d) d = decoderFor("UTF-8");
  std::string out;
  switch (d->kind) {
    case Kind::UTF8:
      // Valid input is copied as it stands. Anything else leaves the switch for the ICU converter,
      // whose callback puts U+FFFD in place of bad sequences.
      if (base::ValidUTF8(bytes)) return std::string(bytes);
      break;
    case Kind::Replacement:
      // The encodings whose bytes can smuggle markup past a filter read as
      // one replacement character, whatever they hold.
      return bytes.empty() ? "" : "\xEF\xBF\xBD";
    case Kind::UserDefined:
      out.reserve(bytes.size() * 2);
      // The upper half moves to private use: 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
      for (unsigned char c : bytes) appendUTF8(out, c < 0x80 ? c : 0xF780 + (c - 0x80));
      return out;
    case Kind::SingleByte:
      if (const ByteTable* t = singleByteTable(*d)) {
        // Each byte's UTF-8 once, then runs of ASCII copied whole.
        std::array<std::array<char, 4>, 256> utf8;
        std::array<uint8_t, 256> len;
        for (int b = 0; b < 256; ++b) {
          std::string one;
          // A table entry is a single UTF-16 unit and takes at most three bytes in UTF-8, so the
          // four-byte slots suffice.
          appendUTF8(one, (*t)[b]);
          len[b] = static_cast<uint8_t>(one.size());
          std::copy(one.begin(), one.end(), utf8[b].begin());
        }
        out.reserve(bytes.size() + bytes.size() / 2);
        // For "caf\xE9!" in windows-1252 the first pass copies "caf" and appends C3 A9 for 0xE9,
        // and the second copies "!" and stops. Bytes under 0x80 skip the table and are copied
        // unchanged.
        for (size_t i = 0; i < bytes.size();) {
          size_t run = i;
          while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
          out.append(bytes, i, run - i);
          // The input ended in ASCII, so there is no high byte at run to read.
          if (run == bytes.size()) break;
          unsigned char c = bytes[run];
          out.append(utf8[c].data(), len[c]);
          i = run + 1;
        }
        return out;
      }
      // Without a table the ICU path below is tried with the same converter name. ISO-8859-16,
      // which has no such name, does not get here because its table needs no ICU.
      break;
    case Kind::MultiByte:
      break;
  }
  // Only an estimate to save reallocations; the string still grows when characters need more room.
  out.reserve(bytes.size() + bytes.size() / 2);
  if (decodeWithICU(bytes, d->icu, d->mend, out)) return out;
  // A converter missing from ICU's data: the bytes as UTF-8.
  out.clear();
  return base::ToValidUTF8(bytes);
}

}  // namespace scraper
