// Option values that several verbs take the same way, and the help layout
// of every verb.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen::cli {

// "de", "German", "1" (any case) all name laGerman. Throws CLI::ValidationError.
TRepLanguage LanguageOption(const std::string& option, const std::string& text);
// "utf-8" (the default set), "windows-1257", "cp1251", "baltic" or a number
// 0-255. Throws CLI::ValidationError.
TFontCharset CharsetOption(const std::string& option, const std::string& text);
// "" for a value the two above accept, else what is wrong (for CLI11 checks).
std::string LanguageProblem(const std::string& text);
std::string CharsetProblem(const std::string& text);
// For an option that keeps a number: the number a name stands for (an
// unknown text is returned as it is, for the check to refuse).
std::string LanguageNumber(const std::string& text);
std::string CharsetNumber(const std::string& text);
// One byte: "," ";" "|", or "\t" (also "tab") for a tab. Throws CLI::ValidationError.
char DelimiterOption(const std::string& option, const std::string& text);

// What --language and --charset accept, for their help texts.
extern const char* const kLanguageHelp;
extern const char* const kCharsetHelp;

// Help wrapped at word boundaries to $COLUMNS (80 when unset), never
// inside an option name; indented lines (examples) are kept as written.
std::shared_ptr<CLI::Formatter> HelpFormatter();
std::string Wrap(const std::string& text, size_t width);

}  // namespace varlen::cli
