#include "rebuild_commands.h"

#include <vector>

#include "program_location.h"
#include "register_trailer_format.h"
#include "shell_quote.h"

namespace {

// Where the rebuild commands take network_info.txt from when the file does
// not carry one: a shell variable the user sets. Unset, the guard stops the
// command line before anything runs, so no half-built file is left.
constexpr char kNetworkInfoGuard[] =
    ": \"${NETWORK_INFO:?set NETWORK_INFO to the absolute path of a network_info.txt}\" && ";
constexpr char kNetworkInfoWord[] = "\"$NETWORK_INFO\"";

}  // namespace

RebuildCommands rebuild_commands(const std::string& dir, bool have_network_info, bool with_vendrak,
                                 const std::string& packet_version) {
    // A directory name that begins with "-" would be read by cd as an option;
    // one that ends with a line feed keeps it before a "/".
    std::string cd_dir = dir[0] == '-' ? "./" + dir : dir;
    if (!shell_word_fits(cd_dir)) {
        cd_dir += '/';
    }
    const std::string cd =
        (have_network_info ? "" : kNetworkInfoGuard) + ("cd " + shell_quote(cd_dir) + " && ");
    const auto with_network_info = [&](const std::string& program,
                                       const std::vector<std::string>& rest) {
        const std::string network_info =
            have_network_info ? shell_quote(kNetworkInfoMemberName) : kNetworkInfoWord;
        return cd + shell_command({program, "-r"}) + " " + network_info + " " + shell_command(rest);
    };
    RebuildCommands commands;
    if (with_vendrak) {
        std::vector<std::string> vendrak;
        if (!packet_version.empty()) {
            vendrak.insert(vendrak.end(), {"-v", packet_version});
        }
        vendrak.insert(vendrak.end(), {"-o", kRebuiltPrefix, kParameterFileName});
        commands.vendrak = with_network_info(sibling_program("Vendrak"), vendrak);
    }
    commands.ostrel = with_network_info(sibling_program("Ostrel"),
                                        {"-o", kRebuiltFromPackagesName, kPackageFileName});
    return commands;
}
