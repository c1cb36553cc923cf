// Damaged copies of the real cascade, as a torn download, a full disk or a
// hostile edit leave them: each is text that must count as a failed load.
#pragma once

#include <string>
#include <vector>

struct DamagedCascade {
    std::string name;
    std::string text;
    bool crashedTheLibrary;  // loading it, or the first detection, crashed
};

// Made from the text of the real cascade. Five crashed the library (an
// out-of-range feature index, the features cut to one, every leaf list
// emptied, nesting deeper than the XML reader's stack); the library took
// some of the rest silently although they break its own structure, and
// could not parse the others.
std::vector<DamagedCascade> damagedCascades(const std::string& real);

// The whole text of a file; empty if it cannot be read.
std::string readWholeFile(const std::string& path);
