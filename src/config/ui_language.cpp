/*
 * Maps between language codes and the enum, and picks a text by language with fallbacks.
 * from_code() accepts several spellings, but code() gives one per language and text_in() looks for
 * that one, so a text stored under "en" is not found.
 */
#include "config/ui_language.h"

#include <array>

#include "util/text.h"

namespace orbiquill::config {

UiLanguage config::UiLanguage::from_code(std::string_view code) {
    static const std::map<std::string_view, Value> known{
        {"en", EnUs},    {"en-US", EnUs}, {"en_US", EnUs}, {"zh-HK", ZhHk}, {"zh-TW", ZhHk},
        {"zh_HK", ZhHk}, {"zh_TW", ZhHk}, {"es", EsEs},    {"es-ES", EsEs}, {"es_ES", EsEs},
        {"fr", FrFr},    {"fr-FR", FrFr}, {"fr_FR", FrFr},
    };
    const auto found = known.find(text::trim(code));
    return found == known.end() ? ZhCn : found->second;
}

std::string config::UiLanguage::code() const {
    // Indexed by the enum's value, so the order has to follow UiLanguage::Value, as does that of
    // kTexts below.
    constexpr std::array kCodes{"zh-CN", "en-US", "zh-HK", "es-ES", "fr-FR"};
    return kCodes[value_];
}

std::string_view text_in(const LanguageTexts& texts, UiLanguage language) {
    const auto found = texts.find(language.code());
    return found == texts.end() ? std::string_view() : text::trim(found->second);
}

std::string localized_text(const LanguageTexts& texts, UiLanguage language) {
    using enum config::UiLanguage::Value;
    // Asked for FrFr with texts in en-US and es-ES, the loop finds nothing for FrFr and ZhCn and
    // returns the en-US text.
    for (const auto candidate : std::initializer_list<UiLanguage>{language, ZhCn, EnUs, ZhHk, EsEs, FrFr}) {
        if (const auto found = text_in(texts, candidate); !found.empty()) return std::string(found);
    }
    return {};
}

std::string no_description_text(UiLanguage language) {
    constexpr std::array kTexts{"暂无简介", "No description yet", "暫無簡介", "Aún no hay descripción",
                                "Pas encore de description"};
    return kTexts[language];
}

}  // namespace orbiquill::config
