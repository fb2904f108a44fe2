// The interface languages, and texts that are kept in several of them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orbiquill::config {

class UiLanguage {
public:
    enum Value { ZhCn, EnUs, ZhHk, EsEs, FrFr };

    constexpr UiLanguage(Value value = ZhCn) : value_(value) {}
    // Any code that is not known means ZhCn.
    static UiLanguage from_code(std::string_view code);

    constexpr operator Value() const { return value_; }
    // The canonical code, such as "en-US".
    std::string code() const;

private:
    Value value_;
};

// Texts by language code.
using LanguageTexts = std::map<std::string, std::string>;

// The trimmed text in exactly that language; empty when there is none.
std::string_view text_in(const LanguageTexts& texts, UiLanguage language);

// The trimmed text in that language, else in the first language that has one, else the empty text.
std::string localized_text(const LanguageTexts& texts, UiLanguage language);

std::string no_description_text(UiLanguage language);

}  // namespace orbiquill::config
