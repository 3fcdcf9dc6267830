#include "shape_folder_model.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "docs/xml_guard.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <time.h>
#include <unordered_set>

namespace tessmar::editor
{
namespace
{

int64_t ns_of(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
}

int64_t now_ns()
{
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

} // namespace

ShapeFolderModel& ShapeFolderModel::instance()
{
    // Never destroyed: a preload thread may still be finishing when static objects go.
    static auto* model = new ShapeFolderModel();
    return *model;
}

std::vector<ShapeFileEntry> ShapeFolderModel::list(const juce::File& folder, const std::atomic<bool>* cancel)
{
    std::vector<ShapeFileEntry> out;
    if (folder == juce::File() || !folder.isDirectory())
        return out;
    const auto key = folder.getFullPathName().toStdString();
    // The names in the order the folder gives them, all read before any file.
    std::vector<std::string> names;
    DIR* dir = ::opendir(key.c_str());
    if (dir == nullptr)
        return out;
    while (const dirent* e = ::readdir(dir))
        names.emplace_back(e->d_name);
    // Files are looked at from the open folder: no walk down the whole path for each.
    const int dir_fd = ::dirfd(dir);
    const std::unordered_set<std::string> present(names.begin(), names.end());
    const std::string base = key.empty() || key.back() != '/' ? key + "/" : key;
    Folder seen;
    bool stopped = false;
    for (const auto& name : names)
    {
        if (cancel != nullptr && cancel->load())
        {
            stopped = true;
            break;
        }
        // "*.xml" in any case, UTF-8 names only; a link counts as what it leads to, a folder not at all.
        if (name.find_first_not_of('.') == std::string::npos || ::fnmatch("*.xml", name.c_str(), FNM_CASEFOLD) != 0 ||
            !sgxml::is_valid_utf8_text(name.data(), name.size()))
            continue;
        const std::string raw_path = base + name;
        // The clock first: a change after it shows in the status times as not yet settled.
        const int64_t read_at = now_ns();
        struct stat st
        {
        };
        if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode))
            continue;
        const Status status { static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                              static_cast<int64_t>(st.st_size), ns_of(st.st_mtim), ns_of(st.st_ctim) };
        Kept kept;
        bool known = false;
        {
            const std::lock_guard<std::mutex> hold(_lock);
            if (const auto f = _folders.find(key); f != _folders.end())
                if (const auto k = f->second.find(name);
                    k != f->second.end() && k->second.settled && k->second.status == status)
                {
                    kept = k->second;
                    known = true;
                }
        }
        auto path = juce::String::fromUTF8(raw_path.data(), static_cast<int>(raw_path.size()));
        if (!known)
        {
            kept.status = status;
            kept.settled = read_at - std::max(status.modified_ns, status.changed_ns) > settle_ns;
            kept.shape.reset(SG::Load_Current_Shape_from_Path(path));
            ++_files_read;
        }
        if (kept.shape != nullptr)
        {
            const auto file_name = juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
            const bool side_file = present.contains(name.substr(0, name.size() - 4) + ".txt");
            out.push_back({ file_name.dropLastCharacters(4), path, kept.shape, side_file });
        }
        seen.insert_or_assign(name, std::move(kept));
    }
    ::closedir(dir);
    const std::lock_guard<std::mutex> hold(_lock);
    auto& kept = _folders[key];
    if (stopped)
        // What was read is kept; the rest of the folder is looked at by the next listing.
        for (auto& [name, file] : seen)
            kept.insert_or_assign(name, std::move(file));
    else
        // Files gone from the folder are let go.
        kept = std::move(seen);
    return out;
}

ShapeFolderPreload::ShapeFolderPreload(const juce::File& folder_)
    : folder(folder_)
{
    if (folder == juce::File())
    {
        _finished = true;
        return;
    }
    _thread = std::thread(
        [this]
        {
            ShapeFolderModel::instance().list(folder, &_cancel);
            _finished = true;
        });
}

ShapeFolderPreload::~ShapeFolderPreload()
{
    _cancel = true;
    if (_thread.joinable())
        _thread.join();
}

} // namespace tessmar::editor
