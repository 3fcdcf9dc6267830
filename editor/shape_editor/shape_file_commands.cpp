#include "shape_file_commands.h"

#include "KALP_SHAPE.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "platform_paths.h"
#include "shape_operations.h"

#include <vector>

namespace tessmar::editor
{
namespace
{
// A generator holding only `shape`, to write it through the generator's shape-file writer.
std::unique_ptr<SG> holder_of(KALP_SHAPE_Store* shape)
{
    std::unique_ptr<SG> sg(SG::create_new());
    sg->clear_SG_LFO_SHAPE();
    sg->SG_LFO_SHAPE->push_back(shape);
    return sg;
}
} // namespace

juce::File clipboard_file()
{
    juce::String path;
    _get_path_TORV_SHAPES(path);
    return juce::File::isAbsolutePath(path) ? juce::File(path).getChildFile("Clipboard.xml") : juce::File();
}

bool copy_shape_part(const KALP_SHAPE& shape, float lo, float hi, fast_Bezier* evaluator, const juce::File& file)
{
    if (!(lo < hi) || file == juce::File())
        return false;
    bool ok = false;
    KALP_SHAPE whole(&shape, 0.0f, 1.0f, &ok);
    if (!ok)
        return false;
    const auto part = part_between(whole, lo, hi, evaluator, true);
    if (part == nullptr)
        return false;
    auto holder = holder_of(new KALP_SHAPE_Store(part.get()));
    auto path = file.getFullPathName();
    return holder->Save_Shape_to_Path(path, 0);
}

void paste_shape_part(KALP_SHAPE& shape, const KALP_SHAPE& part, float lo, float hi, fast_Bezier* evaluator)
{
    if (!(lo < hi))
        return;
    cut_at(shape, lo, hi, evaluator, true);
    shape.insert_shape_STEP_no_repare(&part, lo, hi, true);
    shape.Repare_in_case_lot_of_point_mess(false);
}

juce::String save_time_text(juce::Time time)
{
    // The name is made only of the time, yet it must never reach outside its folder.
    return juce::File::createLegalFileName(time.toString(true, true, true, false).replace(":", "_"));
}

juce::String free_save_stem(const juce::File& folder, const juce::String& time_text)
{
    auto taken = [&folder](const juce::String& t)
    {
        const auto pattern = "Curve " + t + "_*.xml";
        return !_find_child_files(folder, juce::File::findFiles, false, pattern).isEmpty();
    };
    juce::String t = time_text;
    for (int n = 2; taken(t); ++n)
        t = time_text + " (" + juce::String(n) + ")";
    return "Curve " + t;
}

bool save_shape_files(SG& sg, const juce::File& folder, const juce::String& stem, int first, int count)
{
    if (count < 1 || first < 0 || first + count > sg.shape_count())
        return false;
    std::vector<juce::File> written;
    for (int k = 0; k < count; ++k)
    {
        const auto file = folder.getChildFile(stem + "_" + juce::String(k) + ".xml");
        auto path = file.getFullPathName();
        if (file.getParentDirectory() != folder || !sg.Save_Shape_to_Path(path, first + k))
        {
            // No half morph: a group is whole or absent.
            for (const auto& f : written)
                f.deleteFile();
            return false;
        }
        written.push_back(file);
    }
    return true;
}

std::unique_ptr<KALP_SHAPE_Store> round_trip_shape(SG& sg, int index, const juce::File& folder)
{
    // A private file, not the clipboard: the user's copy stays, and another instance's COPY cannot
    // slip in between the write and the read.
    juce::TemporaryFile temp(folder.getChildFile("Optimise.xml"), juce::TemporaryFile::useHiddenFile);
    auto path = temp.getFile().getFullPathName();
    if (!sg.Save_Shape_to_Path(path, index))
        return nullptr;
    return std::unique_ptr<KALP_SHAPE_Store>(SG::Load_Current_Shape_from_Path(path));
}

} // namespace tessmar::editor
