// The shape files of the folders the shape browser lists, read once and kept between listings and
// between browsers. A listing still walks the folder and looks at each file's status, but reads and
// parses only the files that are new or changed since they were last read, so opening the browser
// over thousands of saved morphs costs little more than opening it over none. A helper thread can
// read a folder ahead of the first listing while the user is still in the editor.
//
// The files sit in the user's folder and are untrusted: only regular files within the shape file
// size cap are read, as a listing without the model reads them. A file is read again whenever its
// device, inode, size, modification or status change time differ from when it was read, and also
// while those times are too recent to tell a rewrite within the file system's clock tick apart.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class KALP_SHAPE_Store;

namespace tessmar::editor
{

// One readable shape file of a folder.
struct ShapeFileEntry
{
    juce::String name; // the file name without extension
    juce::String path;
    // Never null; shared with the model and with later listings, so only read from it.
    std::shared_ptr<KALP_SHAPE_Store> shape;
    // Whether the folder held the rating side file's name (the name with ".txt") when it was listed.
    bool side_file = false;
};

class ShapeFolderModel
{
public:
    // The model of the process. Any thread.
    static ShapeFolderModel& instance();

    // The readable shape files directly in `folder` ("*.xml", links followed), in the order the folder
    // listing gives them: what reading every file with SG::Load_Current_Shape_from_Path gives, minus
    // the files it refuses. With `cancel` set meanwhile the listing stops early and returns what it
    // has. Any thread; two listings may run at once.
    std::vector<ShapeFileEntry> list(const juce::File& folder, const std::atomic<bool>* cancel = nullptr);

    // Files read (parsed) since the process started, for tests and benchmarks.
    int64_t files_read() const noexcept { return _files_read.load(); }

    // Status times closer than this to the moment of reading count as too recent to rely on.
    static constexpr int64_t settle_ns = 2'000'000'000;

private:
    struct Status
    {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modified_ns = 0;
        int64_t changed_ns = 0;
        bool operator==(const Status&) const = default;
    };
    struct Kept
    {
        Status status;
        bool settled = false;                    // the times were old enough when it was read
        std::shared_ptr<KALP_SHAPE_Store> shape; // null: the file could not be read as a shape
    };
    using Folder = std::unordered_map<std::string, Kept>;

    std::mutex _lock; // guards _folders; never held while a file is read
    std::map<std::string, Folder> _folders;
    std::atomic<int64_t> _files_read { 0 };
};

// Lists a folder into the model on a thread of its own, once, so that the first listing on the
// message thread finds the files read. Destroying it asks the thread to stop and waits for it.
class ShapeFolderPreload
{
public:
    explicit ShapeFolderPreload(const juce::File& folder);
    ~ShapeFolderPreload();
    ShapeFolderPreload(const ShapeFolderPreload&) = delete;
    ShapeFolderPreload& operator=(const ShapeFolderPreload&) = delete;

    const juce::File folder;
    // Whether the thread has finished its listing.
    bool finished() const noexcept { return _finished.load(); }

private:
    std::atomic<bool> _cancel { false };
    std::atomic<bool> _finished { false };
    std::thread _thread;
};

} // namespace tessmar::editor
