// UTF-8 to and from the Windows code pages through iconv. Conversions never
// stop at a bad byte: display and printing must show what they can, so a
// byte that does not convert becomes a marker and the rest goes on.
#include "varlen/viewerpar/CodePage.h"

#include <iconv.h>

#include <array>
#include <cerrno>

#include "varlen/platform/Exception.h"

namespace varlen {

namespace {

constexpr std::string_view replacementChar = "\xEF\xBF\xBD";  // U+FFFD

// One conversion descriptor; iconv_t is not shareable between threads, so
// every conversion opens its own.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts Input, calling onBad(rest) at a byte that does not convert;
  // onBad appends its marker and returns how many bytes to skip (at least 1).
  template <class OnBad>
  std::string run(std::string_view input, OnBad onBad) {
    std::string out;
    out.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());  // iconv's signature lacks const
    size_t inLeft = input.size();
    char buf[1024];
    while (inLeft > 0) {
      char* o = buf;
      size_t oLeft = sizeof buf;
      const size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buf, static_cast<size_t>(o - buf));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (bad or unrepresentable) or EINVAL (cut off at the end).
      size_t skip = onBad(std::string_view(in, inLeft), out);
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd_, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

std::string iconvName(int codePage) {
  if (codePage == 10000) return "MACINTOSH";
  return "CP" + std::to_string(codePage);
}

// Length of the well-formed UTF-8 sequence at the start of s, or 0.
size_t utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  return len;
}

// Windows-1252 by byte, built once through iconv; undefined bytes give U+FFFD.
const std::array<std::string, 256>& cp1252Table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) {
      const char byte = static_cast<char>(i);
      t[i] = DecodeFromCodePage(std::string_view(&byte, 1), 1252);
    }
    return t;
  }();
  return table;
}

std::string decodeDefault(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = utf8SequenceLength(bytes.substr(i));
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += cp1252Table()[static_cast<unsigned char>(bytes[i])];
      ++i;
    }
  }
  return out;
}

}  // namespace

int CodePageOfLanguage(TRepLanguage Language) {
  switch (Language) {
    case laRussian:
      return 1251;
    case laLithuanian:
      return 1257;
    default:
      return 1252;
  }
}

TFontCharset CharsetOfLanguage(TRepLanguage Language) {
  switch (Language) {
    case laRussian:
      return RUSSIAN_CHARSET;
    case laLithuanian:
      return BALTIC_CHARSET;
    default:
      return ANSI_CHARSET;
  }
}

int CodePageOfCharset(TFontCharset CharSet) {
  switch (CharSet) {
    case ANSI_CHARSET:
      return 1252;
    case MAC_CHARSET:
      return 10000;
    case SHIFTJIS_CHARSET:
      return 932;
    case HANGEUL_CHARSET:
      return 949;
    case JOHAB_CHARSET:
      return 1361;
    case GB2312_CHARSET:
      return 936;
    case CHINESEBIG5_CHARSET:
      return 950;
    case GREEK_CHARSET:
      return 1253;
    case TURKISH_CHARSET:
      return 1254;
    case VIETNAMESE_CHARSET:
      return 1258;
    case HEBREW_CHARSET:
      return 1255;
    case ARABIC_CHARSET:
      return 1256;
    case BALTIC_CHARSET:
      return 1257;
    case RUSSIAN_CHARSET:
      return 1251;
    case THAI_CHARSET:
      return 874;
    case EASTEUROPE_CHARSET:
      return 1250;
    case OEM_CHARSET:
      return 437;
    default:
      return 0;  // DEFAULT_CHARSET, SYMBOL_CHARSET and unknown values
  }
}

std::string EncodeToCodePage(std::string_view Utf8, int CodePage) {
  if (CodePage <= 0) throw Exception("No code page " + std::to_string(CodePage));
  Converter conv(iconvName(CodePage), "UTF-8");
  if (!conv.ok()) throw Exception("Code page " + std::to_string(CodePage) + " is not available");
  return conv.run(Utf8, [](std::string_view rest, std::string& out) -> size_t {
    out += '?';
    const size_t len = utf8SequenceLength(rest);
    return len > 0 ? len : 1;
  });
}

std::string DecodeFromCodePage(std::string_view Bytes, int CodePage) {
  if (CodePage <= 0) throw Exception("No code page " + std::to_string(CodePage));
  Converter conv("UTF-8", iconvName(CodePage));
  if (!conv.ok()) throw Exception("Code page " + std::to_string(CodePage) + " is not available");
  return conv.run(Bytes, [](std::string_view, std::string& out) -> size_t {
    out += replacementChar;
    return 1;
  });
}

std::string EncodeForLanguage(std::string_view Utf8, TRepLanguage Language) {
  return EncodeToCodePage(Utf8, CodePageOfLanguage(Language));
}

std::string DecodeForDisplay(std::string_view Bytes, TFontCharset CharSet) {
  const int codePage = CodePageOfCharset(CharSet);
  if (codePage == 0) return decodeDefault(Bytes);
  try {
    return DecodeFromCodePage(Bytes, codePage);
  } catch (const Exception&) {
    return decodeDefault(Bytes);
  }
}

}  // namespace varlen
