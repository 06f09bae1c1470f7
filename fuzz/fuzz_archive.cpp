// Archive extraction: any archive is refused or unpacked, and nothing is ever written outside the target
// folder.
#include "FuzzSupport.h"
#include "UdsIOUtils.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Every path below the scratch folder except the target's own tree, and the archive.
bool OnlyTargetTouched(const std::string& scratch, const std::string& target, const std::string& archive) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(scratch, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string path = it->path().string();
        if (path == archive || path + "/" == target || path.rfind(target, 0) == 0)
            continue;
        std::fprintf(stderr, "written outside the target: %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

// A bomb that really inflates to its declared gigabytes would fill the machine's disk: writes beyond 64 MiB
// fail here (EFBIG), which the extraction must report like a full disk.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
        64L << 20, 64L << 20
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDialogs();
    const std::string& scratch = FuzzScratch();
    const std::string archive = scratch + "a.zip";
    const std::string target = scratch + "out/";
    if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    int count = TdsIOUtils::UnzipTo(archive, target, false);
    FUZZ_CHECK(OnlyTargetTouched(scratch, target, archive));
    if (count > 0) {
        // The first-file road picks a regular file inside the target.
        std::string chosen;
        if (TdsIOUtils::UnzipFirst(archive, target, chosen)) {
            FUZZ_CHECK(chosen.rfind(target, 0) == 0);
            struct stat st {};
            FUZZ_CHECK(lstat(chosen.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        }
        FUZZ_CHECK(OnlyTargetTouched(scratch, target, archive));
    }
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
    return 0;
}
