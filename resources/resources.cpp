// Names the blocks that the generated resources.S carries.
#include "resources/resources.h"

// For a name X, declares the assembler labels gantrova_res_X and gantrova_res_X_end with C
// linkage, so the names are not mangled and match the labels. It then defines a constant
// ResourceBlock X that spans from the first label to the second. For example, font8x8 gets a
// size() equal to the distance between its two labels.
#define GANTROVA_RESOURCE(name)                                 \
    extern "C" const unsigned char gantrova_res_##name[];       \
    extern "C" const unsigned char gantrova_res_##name##_end[]; \
    const ResourceBlock name{gantrova_res_##name, gantrova_res_##name##_end};

// Each line must match an extern ResourceBlock in resources.h, and its two labels must be defined
// somewhere, or the program does not link.
GANTROVA_RESOURCE(picSplash)
GANTROVA_RESOURCE(picMainBackground)
GANTROVA_RESOURCE(picLegendLeftEs)
GANTROVA_RESOURCE(picLegendLeftEn)
GANTROVA_RESOURCE(picLegendRightEs)
GANTROVA_RESOURCE(picLegendRightEn)
GANTROVA_RESOURCE(picAboutBackground)
GANTROVA_RESOURCE(picLoadingBackground)
GANTROVA_RESOURCE(picLoadingCaptionEs)
GANTROVA_RESOURCE(picLoadingCaptionEn)
GANTROVA_RESOURCE(picAboutHeaderEs)
GANTROVA_RESOURCE(picAboutHeaderEn)
GANTROVA_RESOURCE(picDefaultThumb)
GANTROVA_RESOURCE(pcxNextPage)
GANTROVA_RESOURCE(pcxPrevPage)
GANTROVA_RESOURCE(font8x8)
GANTROVA_RESOURCE(font16x16)
GANTROVA_RESOURCE(modSong)
GANTROVA_RESOURCE(amigamodIrx)
GANTROVA_RESOURCE(cardIcon)
GANTROVA_RESOURCE(loaderElf)
GANTROVA_RESOURCE(aboutTextEn)
GANTROVA_RESOURCE(aboutTextEs)
