// Where `gantrova menu` keeps a menu: a disc folder, a card folder or a card image, and
// how a change reaches it whole.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A file the change writes (bytes, or a copy of a host file) or removes, by its path
// inside the device ("APPS/HELLO", "GANTROVA/THUMBS/HELLO.JPG").
struct StagedFile {
    std::string path;
    std::string bytes;
    std::string copyOf;  // host file to copy instead of bytes
    bool remove = false;
};

// One change: files first, the menu file last.
struct MenuChange {
    std::vector<StagedFile> files;
    std::string menuBytes;
};

class MenuStore {
public:
    virtual ~MenuStore() = default;
    // The host path given (--disc DIR or --card PATH).
    const std::string& root() const { return root_; }
    bool onCard() const { return onCard_; }
    // The menu file's, the programs' and the thumbnails' places inside the device.
    std::string menuPath() const { return onCard_ ? "GANTROVA/GANTROVA.XML" : "GANTROVA.XML"; }
    std::string appsFolder() const { return onCard_ ? "GANTROVA/APPS" : "APPS"; }
    std::string thumbsFolder() const { return onCard_ ? "GANTROVA/THUMBS" : "THUMBS"; }
    // The device path the menu names a file with: cdrom0:\APPS\HELLO;1 or mc0:/GANTROVA/APPS/HELLO.
    std::string devicePath(const std::string& path) const;
    // The path inside the device a device path of this store names; "" for another device.
    std::string pathInside(const std::string& devicePath) const;
    // Where a file is, for messages.
    virtual std::string shownPath(const std::string& path) const = 0;

    // False with `error` set when the store cannot be used (a damaged card image, say).
    virtual bool open(std::string& error) = 0;
    virtual bool exists(const std::string& path) const = 0;
    virtual bool read(const std::string& path, std::string& bytes) const = 0;
    // Names in a folder ("" when missing).
    virtual std::vector<std::string> list(const std::string& folder) const = 0;

    // Whether writing or removing `path` (inside the device) stays inside the device, reached
    // as the menu's own reads reach it: through no symbolic link. False with `error` saying
    // which part leads out. Every write and removal of a change is held to it, and so is
    // anything else that means to change the device.
    virtual bool insideDevice(const std::string& path, std::string& error) const {
        (void)path, (void)error;
        return true;
    }
    // Takes the device for a change, from the reading of the menu file to the last write:
    // another edit waits until this one ends. What an edit stopped half-way left (files
    // under temporary names, files it brought that `namedByMenu` says no item names) goes
    // first. False with `error` set when the device cannot be taken.
    virtual bool beginChange(const std::function<bool(const std::string& path)>& namedByMenu, std::string& error) {
        (void)namedByMenu, (void)error;
        return true;
    }

    // Makes the change where the menu reads it and leaves the rest as it was; false with
    // `error` set when nothing was changed.
    virtual bool apply(const MenuChange& change, std::string& error) = 0;
    // Puts back what the last apply changed (a change refused after it was checked).
    virtual void undo() = 0;
    // Removes what the last apply replaced or removed for good.
    virtual void finish() = 0;
    // The store's device as gantrova check reads it: the disc or card path to serve.
    virtual std::string checkedPath() const = 0;

    // --disc DIR or --card PATH (a folder, made when missing, or a card image).
    static std::unique_ptr<MenuStore> forDisc(const std::string& folder);
    static std::unique_ptr<MenuStore> forCard(const std::string& path);

protected:
    MenuStore(std::string root, bool onCard) : root_(std::move(root)), onCard_(onCard) {}
    std::string root_;
    bool onCard_;
};
