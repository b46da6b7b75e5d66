// The scene of the planted-link cases: a folder that anyone may write, with
// the sticky bit (as the system's temporary folder), owned by root, beside the
// unprivileged user's private folder with a file that only they may reach.
// Another user (kOtherUserId) plants links in the shared folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/AsNobody.h"
#include "support/TempFiles.h"

namespace zelvanor::testing {

class StickyFolder {
  public:
    // What the user's own file holds; it must still hold it after a refusal.
    static constexpr char kPrecious[] = "precious: the user's own bytes\n";

    StickyFolder() : root_("zelvanor-sticky") {
        namespace fs = std::filesystem;
        OpenToNobody(root_.path(), false);
        shared_ = root_.path() / "shared";
        home_ = root_.path() / "home";
        fs::create_directory(shared_);
        fs::create_directory(home_);
        ::chmod(shared_.c_str(), 01777);
        precious_ = home_ / "precious";
        WriteFile(precious_, kPrecious);
        ::chmod(precious_.c_str(), 0600);
        ::chmod(home_.c_str(), 0700);
        if (::geteuid() == 0) {
            (void)::chown(home_.c_str(), kNobodyId, kNobodyId);
            (void)::chown(precious_.c_str(), kNobodyId, kNobodyId);
        }
    }

    // Whether another user can plant links (the tests run as root).
    static bool HaveOtherUser() { return ::geteuid() == 0; }

    // Makes `name` in the shared folder a link to `target`, created by user
    // `owner` (root: the folder's owner); the link's path.
    std::filesystem::path Plant(const std::string& name, const std::filesystem::path& target,
                                uid_t owner) const {
        const std::filesystem::path link = shared_ / name;
        if (owner == 0 || ::geteuid() != 0) {
            (void)::symlink(target.c_str(), link.c_str());
        } else {
            RunAsUser(owner, [&] {
                return std::string(::symlink(target.c_str(), link.c_str()) == 0 ? "" : "failed");
            });
        }
        return link;
    }

    const std::filesystem::path& shared() const { return shared_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& precious() const { return precious_; }

    // The names in both folders, to see that nothing was left behind.
    std::string Listing() const {
        std::string names;
        for (const auto& dir : {shared_, home_}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                names += entry.path().filename().string() + " ";
            }
        }
        return names;
    }

  private:
    TempDir root_;
    std::filesystem::path shared_;
    std::filesystem::path home_;
    std::filesystem::path precious_;
};

}  // namespace zelvanor::testing
