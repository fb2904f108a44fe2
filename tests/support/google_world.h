// A data root whose private toolchain is the stand-in Google Cloud CLI with the system python3 as sandbox interpreter,
// and the Google fake behind the overrides. Create a TempHome first.
#pragma once

#include <optional>
#include <string>

#include "support/google_fake.h"
#include "support/standins.h"

namespace orbiquill::test {

class GoogleWorld {
public:
    GoogleWorld();

    // Writes the ADC file that a sign-in leaves, for the fake's client.
    void write_adc(const std::optional<std::string>& account = std::nullopt) const;
    // What the stand-in's browser sign-in finds when it looks for its approval (see tests/standins/standin.h).
    void approve(const std::string& answer) const;

    fs::path adc_file() const { return config / "application_default_credentials.json"; }

    StandIns tools;
    GoogleFake fake;
    fs::path root;
    fs::path config;
    fs::path gcloud;
};

}  // namespace orbiquill::test
