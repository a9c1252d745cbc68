// Menu assembly: everything between the screen set-up and the main loop.
#include "app/menu_assembly.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/pictures.h"
#include "app/startup.h"
#include "install/install.h"
#include "menu/menu_file.h"
#include "music/music.h"
#include "pad/pad_setup.h"
#include "platform/fileio.h"
#include "platform/gfx.h"
#include "platform/log.h"
#include "platform/pad.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"
#include "state/heap_owner.h"
#include "ui/draw.h"
#include "ui/jpeg.h"
#include "ui/screens.h"

// About two seconds of splash on the console.
static constexpr uint32_t kSplashPasses = 0x0AFFFFFF;
// First colour-table entry after the four screen colours.
static constexpr int kFirstPaletteEntry = 4;

static void* allocateOrStop(size_t bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) {
        logPrintf("fallo reservando memoria\n");
        stopProgram();
    }
    return block;
}

static void showSplash() {
    builtInPictures.splash = decodeBuiltInPicture(picSplash.bytes, picSplash.size(), kFullScreenPictureSize,
                                                  kFullScreenPictureSize);
    drawRgb24Image(builtInPictures.splash, 0, 0);
    presentFrame();
    pausePasses(kSplashPasses);
}

static void decodeMenuPictures() {
    BuiltInPictures& p = builtInPictures;
    auto fullScreen = [](const ResourceBlock& jpeg) {
        return decodeBuiltInPicture(jpeg.bytes, jpeg.size(), kFullScreenPictureSize, kFullScreenPictureSize);
    };
    auto legend = [](const ResourceBlock& jpeg) {
        return decodeBuiltInPicture(jpeg.bytes, jpeg.size(), kLegendWidth, kLegendHeight);
    };
    auto loadingCaption = [](const ResourceBlock& jpeg) {
        return decodeBuiltInPicture(jpeg.bytes, jpeg.size(), kLoadingCaptionWidth, kLoadingCaptionHeight);
    };
    auto aboutHeader = [](const ResourceBlock& jpeg) {
        return decodeBuiltInPicture(jpeg.bytes, jpeg.size(), kAboutHeaderWidth, kAboutHeaderHeight);
    };
    p.mainBackground = fullScreen(picMainBackground);
    p.legendLeftEs = legend(picLegendLeftEs);
    p.legendLeftEn = legend(picLegendLeftEn);
    p.legendRightEs = legend(picLegendRightEs);
    p.legendRightEn = legend(picLegendRightEn);
    p.aboutBackground = fullScreen(picAboutBackground);
    p.loadingBackground = fullScreen(picLoadingBackground);
    p.loadingCaptionEs = loadingCaption(picLoadingCaptionEs);
    p.loadingCaptionEn = loadingCaption(picLoadingCaptionEn);
    p.aboutHeaderEs = aboutHeader(picAboutHeaderEs);
    p.aboutHeaderEn = aboutHeader(picAboutHeaderEn);
}

// Opens the menu on the page of the item named to start with, that item selected, and with
// the boot method named to start with.
static void applyStartSelection() {
    if (menuStartBootMode >= kBootResidentLoader && menuStartBootMode <= kBootUserThread)
        menuState.bootMode = menuStartBootMode;
    if (menuStartSelection < 0 || menuStartSelection >= menuState.itemCount) return;
    menuState.selected = menuStartSelection;
    menuState.page = menuStartSelection / kItemsPerPage;
    menuState.hasPrevPage = menuState.page >= 1 ? 1 : 0;
    menuState.hasNextPage = kItemsPerPage * menuState.page + kItemsPerPage < menuState.itemCount ? 1 : 0;
}

static void readMenu() {
    menuState.itemCount = menuCountItems();
    if (menuState.itemCount >= kItemsPerPage + 1) menuState.hasNextPage = 1;
    if (menuState.itemCount < 0) {
        logPrintf("Fallo en la lectura de GANTROVA.XML\n");
        menuState.itemCount = 0;
        menuState.menuLoadFailed = 1;
    }
    menuItems = static_cast<MenuItem*>(allocateOrStop(sizeof(MenuItem) * static_cast<size_t>(menuState.itemCount)));
    if (menuReadItems(menuItems, menuState.itemCount) < 0) {
        logPrintf("Fallo en la lectura de gantrova.xml\n");
        menuState.itemCount = 0;
        menuState.menuLoadFailed = 1;
    }
    if (menuState.menuLoadFailed == 0) logPrintf("gantrova.xml Cargado\n");
    int syncResult = 0;
    while (fioSync(0, &syncResult) == 0) {
    }
}

// Loads the thumbnail of item `index`; a file that cannot be opened or is far too
// large, or a picture of any size but 130 x 155 (or one that does not decode at
// all), leaves the flag at -1 (the default thumbnail).
static void loadThumbnail(int index) {
    const MenuItem& item = menuItems[index];
    thumbnailFlags[index] = -1;
    int fd = fioOpen(item.image, kFioReadOnly);
    if (fd < 0) {
        logPrintf("Fallo abriendo el archivo %s\n", item.image);
        return;
    }
    int size = fioLseek(fd, 0, kFioSeekEnd);
    if (size < 0) size = 0;
    if (size > kLargestThumbnailFile) {
        fioClose(fd);
        return;
    }
    HeapOwner<unsigned char[]> file(static_cast<unsigned char*>(allocateOrStop(static_cast<size_t>(size))));
    fioLseek(fd, 0, kFioSeekSet);
    int bytesRead = fioRead(fd, file.get(), size);
    if (bytesRead != size) {
        logPrintf("fallo leyendo el archivo jpg\n");
        // Decode from the bytes that did arrive, never from the unread rest.
        size = bytesRead > 0 ? bytesRead : 0;
    }
    fioClose(fd);

    jpegOpenBuffer(file.get(), static_cast<uint32_t>(size));
    JpegInfo info{};
    jpegQueryInfo(&info);
    // Room for colour rows; a greyscale picture's narrower rows fit too, a CMYK
    // picture's wider ones would not: it is let go unread, as one of another size.
    if (info.width == kThumbnailWidth && info.height == kThumbnailHeight && info.bytesPerPixel <= 3) {
        HeapOwner<Rgb24Image> picture(newPictureOrStop(info.width, info.height));
        jpegReadRowsOrBlack(picture->pixels());
        if (info.bytesPerPixel == 3) {
            thumbnailPictures[index] = picture.release();
            thumbnailFlags[index] = 1;
        } else {
            // A greyscale thumbnail has one byte a pixel and cannot be drawn as
            // RGB rows of 130 x 155: it gets the default thumbnail.
            picture.reset();
        }
    }
    jpegCloseDecoder();
}

static void loadThumbnails() {
    size_t count = static_cast<size_t>(menuState.itemCount);
    // An array of picture pointers, so the size of a pointer is meant.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    thumbnailPictures = static_cast<Rgb24Image**>(std::malloc(sizeof(Rgb24Image*) * (count ? count : 1)));
    thumbnailFlags = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (count ? count : 1)));
    if (!thumbnailPictures || !thumbnailFlags) {
        logPrintf("fallo reservando memoria\n");
        stopProgram();
    }
    for (int i = 0; i < menuState.itemCount; ++i) loadThumbnail(i);
}

static void loadPalettes() {
    colorTableNext = kFirstPaletteEntry;
    pcxNextPagePaletteOffset = colorTableNext;
    loadPcxPalette(pcxNextPage.bytes, pcxNextPage.size(), colorTable, &colorTableNext);
    pcxPrevPagePaletteOffset = colorTableNext;
    loadPcxPalette(pcxPrevPage.bytes, pcxPrevPage.size(), colorTable, &colorTableNext);
}

static void openController() {
    padInit(0);
    if (padPortOpen(menuState.padPort, menuState.padSlot, padWorkArea) == 0) {
        logPrintf("Fallo en la apertura del PAD: %d\n", 0);
        stopProgram();
    }
    padSetup(menuState.padPort, menuState.padSlot);
}

void assembleMenu() {
    for (int i = 0; i < 4; ++i) colorTable[i] = screenSettings->colors[i];
    gfxSetBackgroundColor(colorTable[0]);
    clearScreen(colorTable[0], screenSettings);
    clearScreen(colorTable[1], screenSettings);

    installFromDisc(language);

    showSplash();
    decodeMenuPictures();
    readMenu();
    applyStartSelection();
    loadThumbnails();
    loadPalettes();
    builtInPictures.defaultThumb = decodeBuiltInPicture(picDefaultThumb.bytes, picDefaultThumb.size(), kThumbnailWidth,
                                                        kThumbnailHeight);
    openController();

    musicInit(0);
    musicLoadSong(modSong.bytes, modSong.size());
    musicPlay(1);

    drawMenuScreen();
    drawMenuScreen();
    drawDescriptionTicker();
    presentFrame();
    presentFrame();
    menuState.tickerReset = 0;
}
