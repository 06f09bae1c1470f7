#pragma once
// The self-registering subcommands of the console programs: each file of commands registers its
// handlers with a registrar object; the entry point looks them up by name. Tag keeps the programs'
// lists apart.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using TCommandHandler = std::function<int(const std::vector<std::string>& args)>;
// The menu code a command needs for the arguments it was given (a command whose subcommands belong to
// different menu entries); empty: none.
using TMenuCodeOf = std::function<std::string(const std::vector<std::string>& args)>;

struct TCommand {
    std::string Name;
    std::string Usage;   // the arguments after the name, for the usage line
    std::string Summary; // one line saying what it does, for "help"
    TCommandHandler Handler;
    // The main menu's entry whose right the command needs ("TG"); empty: none.
    std::string MenuCode;
    // When set, it decides instead of MenuCode.
    TMenuCodeOf MenuCodeOf;

    std::string MenuCodeFor(const std::vector<std::string>& args) const {
        return MenuCodeOf ? MenuCodeOf(args) : MenuCode;
    }
};

template <typename Tag> class TCommandRegistry {
public:
    static std::vector<TCommand>& Commands() {
        static std::vector<TCommand> commands;
        return commands;
    }
    static const TCommand* Find(const std::string& name) {
        for (const auto& c : Commands())
            if (c.Name == name)
                return &c;
        return nullptr;
    }
    // The commands by name, for the usage text.
    static std::vector<TCommand> Sorted() {
        auto commands = Commands();
        std::sort(commands.begin(), commands.end(),
                  [](const TCommand& a, const TCommand& b) { return a.Name < b.Name; });
        return commands;
    }
};

template <typename Tag> struct TCommandRegistrar {
    TCommandRegistrar(std::string name, std::string usage, std::string summary, TCommandHandler handler,
                      std::string menuCode = "") {
        TCommandRegistry<Tag>::Commands().push_back({std::move(name),
                                                     std::move(usage),
                                                     std::move(summary),
                                                     std::move(handler),
                                                     std::move(menuCode),
                                                     {}});
    }
    TCommandRegistrar(std::string name, std::string usage, std::string summary, TCommandHandler handler,
                      TMenuCodeOf menuCodeOf) {
        TCommandRegistry<Tag>::Commands().push_back({std::move(name), std::move(usage), std::move(summary),
                                                     std::move(handler), "", std::move(menuCodeOf)});
    }
};
