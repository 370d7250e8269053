// DomHeap.h - the heap the server's trees live in.
#pragma once

#include <cstddef>
#include <string_view>

namespace xmldom {

// Gives libxml2 the server's heap, once and before libxml2's first use by
// the server; a program's own allocator for libxml2 is left in place.
void InstallHeap();

// When the heap asks the system for 2 MB pages.
enum class LargePages {
    Never,      // the system has no transparent 2 MB pages
    Always,     // a page fault takes a free 2 MB block or falls back to 4 KB pages, never waits
    WhileFree,  // a fault that finds no free 2 MB block compacts memory first, so only while there are
};

// The choice for the system's transparent huge page settings, as sysfs shows
// them ("always [madvise] never"; the chosen word is in brackets). Settings
// that cannot be read keep 2 MB pages on.
inline LargePages LargePagePolicy(std::string_view enabled, std::string_view defrag) {
    auto chosen = [](std::string_view text) {
        size_t iOpen = text.find('['), iClose = text.find(']');
        if (iOpen == std::string_view::npos || iClose == std::string_view::npos || iClose < iOpen)
            return std::string_view();
        return text.substr(iOpen + 1, iClose - iOpen - 1);
    };
    if (chosen(enabled) == "never") return LargePages::Never;
    // "always", "madvise" and "defer+madvise" compact on the fault in memory
    // advised for 2 MB pages, which is how the heap asks for them.
    std::string_view word = chosen(defrag);
    if (word == "always" || word == "madvise" || word == "defer+madvise") return LargePages::WhileFree;
    return LargePages::Always;
}

// Bytes free in blocks of cbBlock and more, from the text of /proc/buddyinfo
// (per zone, the count of free blocks of 1, 2, 4, ... pages of cbPage).
inline size_t FreeBytesInBlocks(std::string_view buddyinfo, size_t cbPage, size_t cbBlock) {
    size_t cbFree = 0;
    while (!buddyinfo.empty()) {
        size_t iEnd = buddyinfo.find('\n');
        std::string_view line = buddyinfo.substr(0, iEnd);
        buddyinfo = iEnd == std::string_view::npos ? std::string_view() : buddyinfo.substr(iEnd + 1);
        // "Node 0, zone   Normal  37460  49527 ...": the counts follow the zone's name.
        size_t iZone = line.find("zone");
        if (iZone == std::string_view::npos) continue;
        line.remove_prefix(iZone + 4);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        while (!line.empty() && line.front() != ' ') line.remove_prefix(1);  // the zone's name
        size_t cbOrder = cbPage;
        while (!line.empty()) {
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            if (line.empty()) break;
            size_t cBlocks = 0;
            bool bDigits = false;
            while (!line.empty() && line.front() >= '0' && line.front() <= '9') {
                cBlocks = cBlocks * 10 + static_cast<size_t>(line.front() - '0');
                line.remove_prefix(1);
                bDigits = true;
            }
            if (!bDigits) break;  // not a line of counts
            if (cbOrder >= cbBlock) cbFree += cBlocks * cbOrder;
            cbOrder *= 2;
        }
    }
    return cbFree;
}

}  // namespace xmldom
