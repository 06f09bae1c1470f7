#pragma once
// The pictures of the program's forms for docs/screenshots: each file of this folder registers the forms
// it knows how to show, with the state worth seeing (texts filled in, a gauge half way, a sort picture).
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

struct TShot {
    std::string Name; // the picture's file name without ".png"
    // Builds the widget in the state to be pictured (shown, but not run modally).
    std::function<QWidget*()> Make;
};

class TShots {
public:
    static std::vector<TShot>& All() {
        static std::vector<TShot> shots;
        return shots;
    }
};

// An installation under base for the forms that need one, its program file beside it as an installed
// program has it; false, with the reason on standard error, when it cannot be made.
bool InstallForShots(const std::string& base, const std::string& taxpayer,
                     const std::string& enterprise = "");

struct TShotRegistrar {
    TShotRegistrar(std::string name, std::function<QWidget*()> make) {
        TShots::All().push_back({std::move(name), std::move(make)});
    }
};
