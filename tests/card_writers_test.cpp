// Programs that change one card image at the same time: `gantrova menu --card` beside
// `card put`, and two menu edits at once. Each reads, changes and commits the image under one
// lock, so every change a program said it made is on the card afterwards, round after round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

std::string binary(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

// The names of the menu's items, in order, as `menu ls --json` gives them.
std::vector<std::string> itemNames(const std::string& image) {
    RunResult list = runGantrova({"menu", "--card", image, "ls", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<std::string> names;
    const std::string key = "\"name\": \"";
    for (size_t at = list.out.find(key); at != std::string::npos; at = list.out.find(key, at)) {
        at += key.size();
        names.push_back(list.out.substr(at, list.out.find('"', at) - at));
    }
    return names;
}

// An "added item N" line's N; 0 when there is none.
int addedItem(const RunResult& run) {
    size_t at = run.err.find("added item ");
    return at == std::string::npos ? 0 : std::atoi(run.err.c_str() + at + 11);
}

::testing::AssertionResult cardIsSound(const std::string& image) {
    RunResult card = runGantrova({"card", "check", image});
    RunResult menu = runGantrova({"check", "--card", image});
    if (card.status == 0 && menu.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << card.err << menu.err;
}

}  // namespace

// `card put` after `card put` while menu edits add items: every put and every item is there.
TEST(CardWriters, PutsBesideMenuAddsLoseNothing) {
    ScratchDir dir;
    const std::string image = dir / "card.ps2";
    ASSERT_EQ(runGantrova({"card", "format", image}).status, 0);
    const int rounds = 4, putsPerRound = 5, addsPerRound = 2;
    std::vector<std::string> items;
    int lostPuts = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<RunResult> puts(putsPerRound);
        std::thread putter([&] {
            for (int k = 0; k < putsPerRound; ++k) {
                std::string name = "P" + std::to_string(round) + "_" + std::to_string(k);
                writeFile(dir / name, binary(3000 + 700 * k, round * 10 + k));
                puts[k] = runGantrova({"card", "put", image, dir / name, name});
            }
        });
        for (int k = 0; k < addsPerRound; ++k) {
            std::string item = "Item " + std::to_string(round) + "-" + std::to_string(k);
            std::string program = dir / ("g" + std::to_string(round) + std::to_string(k) + ".sh");
            writeFile(program, "#!/bin/sh\necho " + std::to_string(round) + "\n");
            RunResult add = runGantrova({"menu", "--card", image, "add", program, "--name", item});
            EXPECT_EQ(add.status, 0) << add.err;
            items.push_back(item);
        }
        putter.join();
        for (int k = 0; k < putsPerRound; ++k) {
            std::string name = "P" + std::to_string(round) + "_" + std::to_string(k);
            EXPECT_EQ(puts[k].status, 0) << puts[k].err;
            RunResult get = runGantrova({"card", "get", image, name, "-"});
            bool there = get.status == 0 && get.out == binary(3000 + 700 * k, round * 10 + k);
            EXPECT_TRUE(there) << name;
            lostPuts += !there;
        }
    }
    EXPECT_EQ(itemNames(image), items);
    EXPECT_EQ(lostPuts, 0);
    EXPECT_TRUE(cardIsSound(image));
}

// Two `menu --card add` at once: both land, as two different items.
TEST(CardWriters, TwoMenuAddsAtOnceBothLand) {
    ScratchDir dir;
    const std::string image = dir / "card.ps2";
    ASSERT_EQ(runGantrova({"card", "format", image}).status, 0);
    const int rounds = 6;
    std::set<std::string> added;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunResult runs[2];
        std::string names[2];
        std::vector<std::thread> adders;
        for (int side = 0; side < 2; ++side) {
            names[side] = "Round " + std::to_string(round) + (side ? " right" : " left");
            std::string program = dir / ("p" + std::to_string(round) + std::to_string(side) + ".sh");
            writeFile(program, "#!/bin/sh\n");
            adders.emplace_back([&, side, program] {
                runs[side] = runGantrova({"menu", "--card", image, "add", program, "--name", names[side]});
            });
        }
        for (std::thread& adder : adders) adder.join();
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(runs[side].status, 0) << runs[side].err;
            added.insert(names[side]);
        }
        EXPECT_NE(addedItem(runs[0]), addedItem(runs[1])) << runs[0].err << runs[1].err;
        std::vector<std::string> now = itemNames(image);
        EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), added);
        EXPECT_EQ(now.size(), added.size());
    }
    EXPECT_TRUE(cardIsSound(image));
}
