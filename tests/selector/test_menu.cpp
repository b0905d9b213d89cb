// The menu: game file filter, list, scrolling, picking and leaving, with injected key events on
// SDL's dummy driver and a scratch ./roms/.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cardfs.h"
#include "menu.h"
#include "selector.h"
#include "support.h"

namespace {

// Queues a key press without touching SDL's key state, so a pushed key does not count as held. A
// failed ASSERT here ends only this helper, not the test that called it.
void pushKey(SDLKey sym) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&ev), 0);
}

void pushKeys(std::initializer_list<SDLKey> syms) {
    for (SDLKey s : syms) pushKey(s);
}

// Peeking leaves the events in the queue, so a check does not take a key away from the next pass.
int queued() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// The ending decides, and .vms counts only in all lower or all upper case: c.Vms is refused,
// a.vms.vms accepted.
TEST(IsRom, GameFileNames) {
    struct Case {
        const char* name;
        int rom;
    } const cases[] = {
        {"b.vms", 1},    {"A.VMS", 1},     {"c.Vms", 0},  {"readme", 0}, {"d.vms.bak", 0},
        {".vms", 1},     {"x.vms", 1},     {"a.vMS", 0},  {"vms", 0},    {"a.vms ", 0},
        {"a.vmsvms", 0}, {"a.vms.vms", 1}, {"a..VMS", 1}, {"", 0},
    };
    for (const Case& c : cases) {
        dirent d{};
        std::strcpy(d.d_name, c.name);
        d.d_type = DT_DIR;  // the type is not looked at
        EXPECT_EQ(isRom(&d), c.rom) << '"' << c.name << '"';
    }
}

// Memory cards and .dci files in any case; descriptors and backups are not games.
TEST(IsRom, CardsAndDciFilesInAnyCase) {
    // Here mixed case passes, unlike for .vms, and the last ending wins: a.vms.bin is taken as a
    // card.
    for (const char* name : {"card.bin", "CARD.BIN", "c.Vmu", "p.dci", "P.DcI", "a.vms.bin"}) {
        dirent d{};
        std::strcpy(d.d_name, name);
        EXPECT_EQ(isRom(&d), 1) << name;
    }
    for (const char* name : {"g.vmi", "G.VMI", "card.bin.bak", "bin", "x.dcim", "y.vmu~"}) {
        dirent d{};
        std::strcpy(d.d_name, name);
        EXPECT_EQ(isRom(&d), 0) << name;
    }
}

TEST(IsRom, NamesThatDoNotFitAfterTheDirectoryAreLeftOut) {
    dirent d{};
    const std::string fits = std::string(244, 'a') + ".vms";  // 248: "./roms/" + name + NUL = 256
    // 249 characters still fit in d_name, so a refusal can come only from isRom's own limit.
    const std::string over = std::string(245, 'a') + ".vms";
    std::strcpy(d.d_name, fits.c_str());
    EXPECT_EQ(isRom(&d), 1);
    std::strcpy(d.d_name, over.c_str());
    EXPECT_EQ(isRom(&d), 0);
}

TEST(Helpers, DeleteArrayAndUppercase) {
    char slots[3][256] = {"one", "two", "three"};
    // Only the first two slots are overwritten, each with the text "0"; a count of zero or below
    // must change nothing.
    deleteArray(slots, 2);
    EXPECT_STREQ(slots[0], "0");
    EXPECT_STREQ(slots[1], "0");
    EXPECT_STREQ(slots[2], "three");
    deleteArray(slots, 0);
    deleteArray(slots, -1);
    EXPECT_STREQ(slots[2], "three");

    // The argument is a literal, so the result has to be a separate copy, which the caller frees.
    char* up = uppercase("mixed.Vms_1\xe9\xff");
    EXPECT_STREQ(up, "MIXED.VMS_1\xe9\xff");  // bytes from 0x80 up pass through unchanged
    std::free(up);
}

// Each test works on one menu::Menu directly, through menu::key and menu::pass, without the loop
// of selector(). The screen, the event queue, start and menu::remembered outlive a test, so SetUp
// puts them back to a known state.
class Menu : public ::testing::Test {
  protected:
    void SetUp() override {
        openScreen();
        // Events left by an earlier test or by opening the screen would otherwise be taken as this
        // test's keys. The queue works only once openScreen has started SDL.
        while (SDL_PollEvent(&drain_)) {
        }
        writeTestPictures();
        pics_ = menu::loadPictures();
        // Zero means no splash; the splash tests set it to 1 themselves.
        start = 0;
        menu::remembered = {};
    }
    void TearDown() override {
        menu::release(m_);
        menu::freePictures(pics_);
        while (SDL_PollEvent(&drain_)) {
        }
    }
    void games(const std::vector<std::string>& names) {
        for (const std::string& n : names) dir_.file("roms/" + n);
    }
    // Starts the list state (skipping the splash wait) and draws it once.
    void list() {
        m_.state = menu::kList;
        m_.refresh = 1;
        menu::pass(m_, pics_, screen);
    }
    // Goes past the event queue and draws nothing. A test that then looks at the screen needs a
    // menu::pass first.
    void keys(std::initializer_list<SDLKey> syms) {
        for (SDLKey s : syms) menu::key(m_, s);
    }
    // Names are cut to 15 characters, so the 16th cell would show an overrun. Its sample point,
    // 195 + 120 + 3 = 318, is still on the screen.
    std::string row(int i) { return textAt(screen, 195, 75 + 15 * i, 16); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int i = 0; i < menu::kRows; ++i) out.push_back(row(i));
        return out;
    }
    bool arrowPixel(int x, int y) {
        Uint8 r, g, b;
        rgbAt(screen, x, y, r, g, b);
        // Limits rather than exact values, because the 16-bit screen keeps only the upper bits of
        // each colour.
        return r > 240 && g > 240 && b < 16;
    }
    // y of the arrow's top edge on the screen, found in the arrow's column; -1 when absent.
    int arrowTop() {
        // Column 177 is left of the text and the test background is blue, so the first yellow dot
        // from above is the arrow.
        for (int y = 0; y < 240; ++y)
            if (arrowPixel(175 + 2, y)) return y;
        return -1;
    }
    void expectWindow(int s, int e, int r) {
        EXPECT_EQ(m_.s, s);
        EXPECT_EQ(m_.e, e);
        EXPECT_EQ(m_.r, r);
        // The third argument is tied to the arrow's height: 8 gives 67 + 15 * 8 = 187, the ninth
        // row.
        EXPECT_EQ(m_.arrowY, 67 + 15 * r);
        EXPECT_EQ(m_.e - m_.s, m_.v);
    }

    // Declared first, so it is destroyed last: the working directory stays in place while the
    // other members go.
    ScratchDir dir_;
    menu::Pictures pics_;
    menu::Menu m_;
    SDL_Event drain_;
};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> names;
    // Starting at 10 keeps the numbers at two digits, so sorting by name is sorting by number. g9
    // would come after g10.
    for (int i = 0; i < n; ++i) names.push_back("g" + std::to_string(10 + i) + ".vms");
    return names;
}

TEST_F(Menu, ListsGameFilesSortedAndUpperCased) {
    // Created out of order on purpose. c.Vms, readme and d.vms.bak fail isRom, which leaves three
    // files and the directory below.
    games({"b.vms", "A.VMS", "c.Vms", "readme", "d.vms.bak", "e.vms"});
    dir_.dir("roms/x.vms");  // a directory with a game's name is listed too: type is not looked at
    list();
    EXPECT_EQ(m_.n, 4);
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"A.VMS", "B.VMS", "E.VMS", "X.VMS", "", "", "", "", ""}));
    EXPECT_STREQ(m_.slots[1], "b.vms");  // the slots keep the case on disk
    EXPECT_EQ(arrowTop(), 67);
    // Exact corners: the first cell of row 0 covers x 195-202, y 75-82; the arrow starts at x 175.
    const int a = 'A' - 45;
    EXPECT_EQ(cellAt(screen, 195, 75), a);
    EXPECT_EQ(cellAt(screen, 202, 82), a);
    EXPECT_EQ(cellAt(screen, 194, 75), -1);
    EXPECT_EQ(cellAt(screen, 195, 74), -1);
    EXPECT_EQ(cellAt(screen, 195, 83), -1);
    EXPECT_TRUE(arrowPixel(175, 67));
    EXPECT_FALSE(arrowPixel(174, 67));
    // The path handed back must use the name as it is on disk, not the upper-case text of the row.
    keys({SDLK_DOWN, SDLK_LCTRL});
    EXPECT_EQ(m_.state, menu::kChosen);
    EXPECT_STREQ(nombreRom, "./roms/b.vms");
}

// Saved data (its .vmi says so, or its header) is listed after the games; .vmi files are not.
TEST_F(Menu, SavedDataComesAfterTheGames) {
    games({"b.vms", "d.vms"});
    std::string head(1152, '\0');  // a data file's header: texts, one icon, its length
    head.replace(0, 0x30, std::string(0x30, ' '));
    head[0x40] = 1;
    head[0x49] = 0x02;           // 512 bytes of data: 128 + 512 + 512 = 1152
    std::string vmi(108, '\0');  // data mode; checksum of the resource name "a"
    vmi[0x50] = 'a';
    // 0x61 & 0x53 = 0x41. The name has a single character, so the other checksum bytes stay zero.
    vmi[0] = 'a' & 'S';
    for (const char* n : {"roms/a.vms", "roms/c.vms"}) {
        std::ofstream f(n, std::ios::binary);
        // n[5] is the first letter after "roms/". a.vms gets contents that are no header, so only
        // its .vmi can mark it as data; c.vms has no .vmi and relies on its header. The stream
        // closes at the end of each round, before list() reads the files.
        f << (n[5] == 'a' ? std::string(1152, 'x') : head);
    }
    std::ofstream("roms/a.VMI", std::ios::binary) << vmi;
    list();
    // Two groups, each sorted by name: B and D are games, A and C are data.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"B.VMS", "D.VMS", "A.VMS", "C.VMS", "", "", "", "", ""}));
}

// The selected file's title from its header above the unit, its icon on the unit's screen; a
// card tells its game's.
TEST_F(Menu, TheSelectedGamesTitleAndIcon) {
    cardfs::Bytes game(3 * 512, 0);
    game[0] = 0x2A;  // jmpf $0200: code first, the header in block 1
    game[1] = 0x02;
    uint8_t* h = game.data() + 512;
    std::memset(h, ' ', 0x30);
    std::memcpy(h + 0x10, "Space race", 10);
    h[0x40] = 1;
    // Colours are two bytes, low byte first: 0x00 and 0xFF make 0xFF00, full opacity and full red.
    h[0x60 + 2] = 0x00;  // colour 1: opaque red
    h[0x60 + 3] = 0xFF;
    // Two dots to a byte, so 32 * 32 / 2 = 512 bytes hold one icon.
    std::memset(h + 0x80, 0x11, 512);  // every dot colour 1
    std::ofstream("roms/a.vms", std::ios::binary)
        .write(reinterpret_cast<const char*>(game.data()),
               static_cast<std::streamsize>(game.size()));
    cardfs::Bytes card = cardfs::format(std::tm{});
    cardfs::Entry e{};
    e[flashfs::E_TYPE] = flashfs::GAME_ENTRY;
    std::memcpy(e.data() + flashfs::E_NAME, "RACE        ", 12);
    // The same block 1 that the jump at the start of the game leaves for the header.
    e[flashfs::E_HEADER] = 1;
    std::string why;
    // Stops here with the reason, since a card without the game would only fail later as a missing
    // title.
    ASSERT_TRUE(cardfs::insert(&card, e, game, false, &why)) << why;
    std::ofstream("roms/b.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(card.data()),
               static_cast<std::streamsize>(card.size()));
    games({"c.vms"});  // no header: no title, no icon
    list();
    // The header has "Space race", but the sheet has no lower-case glyphs, so the title must be
    // upper-cased before it is drawn.
    EXPECT_EQ(textAt(screen, 22, 81, 17), "SPACE RACE");
    Uint8 r, g, b;
    rgbAt(screen, 50 + 28, 103 + 21, r, g, b);
    EXPECT_TRUE(r > 240 && g < 16 && b < 16) << int(r) << " " << int(g) << " " << int(b);
    keys({SDLK_DOWN});
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(textAt(screen, 22, 81, 17), "SPACE RACE");
    keys({SDLK_DOWN});
    menu::pass(m_, pics_, screen);
    // The third file has no title, so the one drawn before must be wiped and not left standing.
    EXPECT_EQ(textAt(screen, 22, 81, 17), "");
}

TEST_F(Menu, FiveGamesTheArrowStopsAtBothEnds) {
    games(numbered(5));
    list();
    EXPECT_EQ(m_.v, 5);
    keys({SDLK_UP});
    expectWindow(0, 5, 0);
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN});
    expectWindow(0, 5, 4);
    keys({SDLK_DOWN, SDLK_DOWN});
    expectWindow(0, 5, 4);
    menu::pass(m_, pics_, screen);
    // 67 + 15 * 4 = 127, the fifth row.
    EXPECT_EQ(arrowTop(), 127);
    EXPECT_EQ(row(4), "G14.VMS");
    keys({SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP});
    expectWindow(0, 5, 0);
}

// Nine rows for twelve names, so the window can move by 12 - 9 = 3 at most. The arrow first
// travels to the edge row, and only then does the window move.
TEST_F(Menu, TwelveGamesScrollAtBothEnds) {
    games(numbered(12));
    list();
    EXPECT_EQ(row(0), "G10.VMS");
    EXPECT_EQ(row(8), "G18.VMS");
    for (int i = 0; i < 8; ++i) keys({SDLK_DOWN});
    expectWindow(0, 9, 8);
    keys({SDLK_DOWN});  // on the last row: the window moves, the arrow stays
    expectWindow(1, 10, 8);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(row(0), "G11.VMS");
    EXPECT_EQ(row(8), "G19.VMS");
    EXPECT_EQ(arrowTop(), 67 + 15 * 8);
    // Two more steps bring the window to its limit of 3; the next two presses must change nothing.
    keys({SDLK_DOWN, SDLK_DOWN});
    expectWindow(3, 12, 8);
    keys({SDLK_DOWN, SDLK_DOWN});  // the end of the list
    expectWindow(3, 12, 8);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(row(0), "G13.VMS");
    EXPECT_EQ(row(8), "G21.VMS");
    keys({SDLK_LCTRL});
    EXPECT_STREQ(nombreRom, "./roms/g21.vms");

    // The pick has moved the state on, so it is set back to go on with the same list.
    m_.state = menu::kList;
    for (int i = 0; i < 8; ++i) keys({SDLK_UP});
    expectWindow(3, 12, 0);
    keys({SDLK_UP});  // on the top row: the window moves back one name
    expectWindow(2, 11, 0);
    // No pass has run since the key, so the key itself must refill the slots.
    EXPECT_STREQ(m_.slots[0], "g12.vms");
    // Only two steps are left above, so the last two of these four must stop at the first name.
    keys({SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP});
    expectWindow(0, 9, 0);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(row(0), "G10.VMS");
    EXPECT_EQ(arrowTop(), 67);
}

TEST_F(Menu, EmptyListPickDoesNothing) {
    list();  // roms/ exists but holds no game
    EXPECT_EQ(m_.n, 0);
    // Neither direction may leave row 0, and a pick without a name must not end the menu.
    keys({SDLK_DOWN, SDLK_UP, SDLK_DOWN, SDLK_LCTRL});
    expectWindow(0, 0, 0);
    EXPECT_EQ(m_.state, menu::kList);
    EXPECT_EQ(m_.chosen, 0);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(arrowTop(), 67);
    // The panel says where games come from.
    EXPECT_EQ(rows(), (std::vector<std::string>{"NO GAMES IN", "./ROMS/ YET:", "PUT .VMS, .DCI",
                                                "OR CARD .BIN", "FILES THERE", "", "", "", ""}));
}

TEST_F(Menu, UnreadableDirectoryIsAnEmptyList) {
    // Works because no game was created: rmdir refuses a directory with files in it.
    rmdir("roms");
    list();
    EXPECT_EQ(m_.n, 0);
    // TearDown passes this menu to menu::release as well, so release has to cope with a null list.
    EXPECT_EQ(m_.list, nullptr);
    keys({SDLK_LCTRL, SDLK_DOWN});
    EXPECT_EQ(m_.state, menu::kList);
    // The panel names the folder and why.
    menu::pass(m_, pics_, screen);
    // The reason is the system's text for a missing path, wrapped to the 15 characters of a row.
    EXPECT_EQ(rows(), (std::vector<std::string>{"./ROMS/ CANNOT", "BE READ: NO", "SUCH FILE OR",
                                                "DIRECTORY", "", "", "", "", ""}));
}

TEST_F(Menu, LongestNameThatFitsIsPickedWhole) {
    const std::string fits = std::string(244, 'f') + ".vms";  // 248 characters
    const std::string over = std::string(245, 'o') + ".vms";  // 249: would overflow nombreRom
    games({fits, over});
    list();
    EXPECT_EQ(m_.n, 1);
    EXPECT_EQ(row(0), std::string(13, 'F') + "..");  // ends inside the panel
    keys({SDLK_LCTRL});
    EXPECT_EQ(std::string(nombreRom), "./roms/" + fits);
    // 7 for "./roms/" plus 248 is 255, which leaves the last of 256 bytes for the terminator.
    EXPECT_EQ(std::strlen(nombreRom), 255u);
}

TEST_F(Menu, KeysOfOnePassAreHandledInOrder) {
    games(numbered(3));
    list();
    // The keys after a pick are still handled, so the tab withdraws it: the menu is done with
    // nothing chosen.
    pushKeys({SDLK_DOWN, SDLK_LCTRL, SDLK_TAB});  // a pick, then a tab in the same batch
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kDone);
    EXPECT_EQ(m_.chosen, 0);
    EXPECT_EQ(queued(), 0);

    // Released while m_ still refers to the old list; the assignment below overwrites it.
    menu::release(m_);
    m_ = menu::Menu{};
    list();
    // The first pick is g10, two steps down lead to g12, and the second pick replaces the first.
    // The letter at the end must not disturb it.
    pushKeys({SDLK_LCTRL, SDLK_DOWN, SDLK_DOWN, SDLK_LCTRL, SDLK_a});  // the second pick wins
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kChosen);
    EXPECT_STREQ(nombreRom, "./roms/g12.vms");
    // A pick takes effect over two passes: kChosen after the one that read the keys, kDone after
    // the next.
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kDone);
}

TEST_F(Menu, OtherEventsAreIgnored) {
    games(numbered(3));
    list();
    SDL_Event up{};
    up.type = SDL_KEYUP;
    // Tab would leave the menu if a release were taken for a press.
    up.key.keysym.sym = SDLK_TAB;
    SDL_PushEvent(&up);
    // The down at the end shows that the unknown keys before it were skipped and did not block the
    // queue.
    pushKeys({SDLK_RETURN, SDLK_ESCAPE, SDLK_RCTRL, SDLK_DOWN});
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kList);
    expectWindow(0, 3, 1);
}

TEST_F(Menu, SplashOnTheFirstMenuForItsTimeOrUntilAKey) {
    start = 1;
    // The screen is shared by the tests, so it is painted blue first; green in the middle can then
    // only come from this splash.
    drawImage(screen, pics_.background, 0, 0);
    menu::pass(m_, pics_, screen);
    Uint8 r, g, b;
    rgbAt(screen, 160, 120, r, g, b);
    EXPECT_EQ(g, 255) << "the splash is shown";
    EXPECT_EQ(start, 0);
    EXPECT_EQ(m_.state, menu::kSplash);
    const std::int64_t left = menu::idleFor(m_);
    // The upper bound is the splash's full time in milliseconds; the lower one leaves half a
    // second for a slow machine.
    EXPECT_GT(left, 1000);
    EXPECT_LE(left, 1500);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kSplash) << "still its time";
    // Moving the deadline to now replaces a real wait.
    m_.splashEnd = SDL_GetTicks();  // its time is up
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kList);

    // A key ends it at once, and is the list's first key as well.
    menu::Menu keyed;
    start = 1;
    pushKey(SDLK_TAB);
    menu::pass(keyed, pics_, screen);
    EXPECT_EQ(keyed.state, menu::kList);
    EXPECT_EQ(queued(), 1) << "the key is left for the list";
    menu::pass(keyed, pics_, screen);
    EXPECT_EQ(keyed.state, menu::kDone);

    // Later menus: no splash and no wait.
    menu::Menu second;
    drawImage(screen, pics_.background, 0, 0);
    menu::pass(second, pics_, screen);
    rgbAt(screen, 160, 120, r, g, b);
    EXPECT_EQ(g, 0) << "no splash the second time";
    // Blue 128 may come back with low bits set from the 16-bit screen, so these are masked off.
    EXPECT_EQ(b & 0xF8, 128);
    EXPECT_EQ(second.state, menu::kList);
}

TEST_F(Menu, DrawsOnlyWhenSomethingChanged) {
    games(numbered(3));
    list();
    const Uint32 mark = SDL_MapRGB(screen->format, 255, 0, 0);
    SDL_Rect spot{1, 1, 1, 1};
    // A red dot in the corner serves as a witness: any redraw paints the background over it.
    SDL_FillRect(screen, &spot, mark);
    menu::pass(m_, pics_, screen);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(pixelAt(screen, 1, 1), mark) << "nothing happened, nothing drawn";
    EXPECT_EQ(menu::idleFor(m_), -1) << "only input can wake it";
    pushKey(SDLK_DOWN);
    // Two passes, so the check holds whichever of them does the drawing.
    menu::pass(m_, pics_, screen);
    menu::pass(m_, pics_, screen);
    EXPECT_NE(pixelAt(screen, 1, 1), mark);
    EXPECT_EQ(arrowTop(), 67 + 15);
}

TEST_F(Menu, HeldUpOrDownRepeats) {
    games(numbered(12));
    list();
    // SDL hands out its own key array, so writing to it makes the key look held, which a pushed
    // event does not.
    Uint8* held = SDL_GetKeyState(nullptr);
    held[SDLK_DOWN] = 1;
    pushKey(SDLK_DOWN);
    menu::pass(m_, pics_, screen);
    expectWindow(0, 9, 1);
    EXPECT_GT(menu::idleFor(m_), 0) << "the repeat wakes it";
    menu::pass(m_, pics_, screen);
    expectWindow(0, 9, 1);  // not yet
    for (int i = 0; i < 10; ++i) {
        // Makes the next repeat due now. The press moved to the second name, and ten repeats lead
        // to the twelfth: 3 names scrolled off plus row 8.
        m_.repeatAt = SDL_GetTicks();
        menu::pass(m_, pics_, screen);
    }
    expectWindow(3, 12, 8);
    // Letting go also cleans up, since the array is shared by the whole process. The list is
    // already at its end, so the -1 from idleFor is what shows that the repeat stopped.
    held[SDLK_DOWN] = 0;
    m_.repeatAt = SDL_GetTicks();
    menu::pass(m_, pics_, screen);
    expectWindow(3, 12, 8);
    EXPECT_EQ(menu::idleFor(m_), -1);
}

// At namespace scope because the lambdas that read it capture nothing.
bool hatDown = false;

// The program tells the menu what a gamepad event means and whether it is still held.
TEST_F(Menu, GamepadDirectionsRepeatToo) {
    games(numbered(12));
    list();
    // The hooks are shared by all menus, so they are kept here and put back at the end. The checks
    // between are EXPECTs, which do not return early, so that end is reached.
    const auto translate = menu::translate;
    const auto stillHeld = menu::stillHeld;
    menu::translate = [](const SDL_Event& e) {
        return e.type == SDL_JOYHATMOTION ? SDLK_DOWN : SDLK_UNKNOWN;
    };
    menu::stillHeld = [](const SDL_Event& e) { return e.type == SDL_JOYHATMOTION && hatDown; };
    SDL_Event hat{};
    hat.type = SDL_JOYHATMOTION;
    hat.jhat.value = SDL_HAT_DOWN;
    hatDown = true;
    SDL_PushEvent(&hat);
    menu::pass(m_, pics_, screen);
    expectWindow(0, 9, 1);
    m_.repeatAt = SDL_GetTicks();
    menu::pass(m_, pics_, screen);
    expectWindow(0, 9, 2);
    // The hat is let go without an event: the repeat that falls due must ask stillHeld and then
    // stop by itself.
    hatDown = false;
    m_.repeatAt = SDL_GetTicks();
    menu::pass(m_, pics_, screen);
    expectWindow(0, 9, 2);
    EXPECT_EQ(menu::idleFor(m_), -1);
    menu::translate = translate;
    menu::stillHeld = stillHeld;
}

TEST_F(Menu, RemembersThePickForTheNextMenu) {
    games(numbered(12));
    list();
    // Eight presses bring the arrow to the last row and two more scroll, so a new menu should open
    // at (2, 8) with g20 under the arrow.
    for (int i = 0; i < 10; ++i) keys({SDLK_DOWN});  // g20 on the last row
    keys({SDLK_LCTRL});
    EXPECT_STREQ(nombreRom, "./roms/g20.vms");

    // A fresh menu's list, drawn once: where its window and arrow start.
    auto opened = [&]() {
        menu::Menu m;
        m.state = menu::kList;
        menu::pass(m, pics_, screen);
        const std::pair<int, int> at{m.s, m.r};
        menu::release(m);
        return at;
    };
    EXPECT_EQ(opened(), std::make_pair(2, 8));
    EXPECT_EQ(arrowTop(), 67 + 15 * 8);
    EXPECT_EQ(row(8), "G20.VMS");

    // Gone, or on a row that no longer fits: the list starts at the top, or as near as it can.
    unlink("roms/g20.vms");
    for (int i = 12; i < 21; ++i) unlink(("roms/g" + std::to_string(10 + i) + ".vms").c_str());
    EXPECT_EQ(opened(), std::make_pair(0, 0));
    // g12 is the third name. Keeping it on row 8 would need a window starting at 2 - 8 = -6, so
    // the window starts at 0 and the arrow goes to row 2.
    menu::remembered = {"g12.vms", 8};
    EXPECT_EQ(opened(), std::make_pair(0, 2));
}

TEST_F(Menu, NoticeInThePanelUntilAKey) {
    games(numbered(3));
    // Given before the list is first drawn. Words wrap at 15 characters: "NOT A GAME: TOO" fills a
    // row exactly, while "CANNOT LOAD. NOT" would need 16.
    menu::notice("short.vms: cannot load. not a game: too short or unreadable, oh dear");
    list();
    EXPECT_EQ(rows(), (std::vector<std::string>{"SHORT.VMS:", "CANNOT LOAD.", "NOT A GAME: TOO",
                                                "SHORT OR", "UNREADABLE, OH", "DEAR", "", "", ""}));
    EXPECT_EQ(arrowTop(), -1) << "no arrow beside a notice";
    pushKeys({SDLK_DOWN});  // taken by the notice
    menu::pass(m_, pics_, screen);
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(row(0), "G10.VMS");
    // The arrow is still on the first name, so the down only closed the notice.
    expectWindow(0, 3, 0);

    menu::release(m_);
    m_ = menu::Menu{};
    menu::notice("once");
    list();
    pushKeys({SDLK_TAB});  // the leave key still leaves
    menu::pass(m_, pics_, screen);
    EXPECT_EQ(m_.state, menu::kDone);
    menu::release(m_);
    // The notice is kept outside the menu object, so only a second, fresh menu can show that it
    // was used up.
    m_ = menu::Menu{};
    list();
    EXPECT_EQ(row(0), "G10.VMS") << "a notice is shown once";
}

// The whole call, with the keys queued before it starts.
class Selector : public Menu {};

TEST_F(Selector, PicksTheGameOnTheArrowRow) {
    games(numbered(12));
    pushKeys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN,
              SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_LCTRL});
    // Ten steps down from g10 reach g20. The result is the global buffer itself, not a copy, so a
    // later pick overwrites it.
    EXPECT_EQ(selector(screen), nombreRom);
    EXPECT_STREQ(nombreRom, "./roms/g20.vms");
}

TEST_F(Selector, TabDuringTheSplashLeaves) {
    games(numbered(2));
    start = 1;
    pushKey(SDLK_TAB);
    // One tab is enough: it ends the splash, stays queued and is then the first key of the list.
    EXPECT_EQ(selector(screen), nullptr);
    EXPECT_EQ(start, 0);
}

TEST_F(Selector, PickThenTabInOneBatchLeaves) {
    games(numbered(2));
    pushKeys({SDLK_LCTRL, SDLK_TAB});
    EXPECT_EQ(selector(screen), nullptr);
}

TEST_F(Selector, SecondCallListsFilesAddedSince) {
    games(numbered(1));
    // With a single name the down has nowhere to go, so g10 is picked. The same keys reach g11
    // later, which works only if each call reads the directory again.
    pushKeys({SDLK_DOWN, SDLK_LCTRL});
    EXPECT_STREQ(selector(screen), "./roms/g10.vms");
    games({"g11.vms"});
    pushKeys({SDLK_DOWN, SDLK_LCTRL});
    EXPECT_STREQ(selector(screen), "./roms/g11.vms");
}

TEST_F(Selector, EmptyListStaysUntilTab) {
    // The two picks find no name and must not end the call; the tab does.
    pushKeys({SDLK_LCTRL, SDLK_DOWN, SDLK_LCTRL, SDLK_TAB});
    EXPECT_EQ(selector(screen), nullptr);
}

TEST_F(Selector, MissingPicturesAreReportedAndLeftOut) {
    // SetUp has already loaded its own copies, so this affects only the pictures that selector()
    // loads.
    for (const char* f : {"background.png", "font.png", "arrow.png", "tarmo-splash.png"}) unlink(f);
    games(numbered(2));
    start = 1;
    // With start at 1 the down also has to end a splash that has no picture, and still move the
    // arrow to g11.
    pushKeys({SDLK_DOWN, SDLK_LCTRL});
    testing::internal::CaptureStdout();
    char* path = selector(screen);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(path, "./roms/g11.vms");
    size_t n = 0;
    for (size_t at = out.find("IMG_Load failed: "); at != std::string::npos;
         at = out.find("IMG_Load failed: ", at + 1))
        ++n;
    EXPECT_EQ(n, 4u) << out;
}

TEST_F(Selector, PicturesLoadInOrder) {
    // Each failure names its file; the order of the lines is the order of loading.
    for (const char* f : {"background.png", "font.png", "arrow.png", "tarmo-splash.png"}) unlink(f);
    pushKey(SDLK_TAB);
    testing::internal::CaptureStdout();
    EXPECT_EQ(selector(screen), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t at = 0;
    for (const char* f : {"background.png", "font.png", "arrow.png", "tarmo-splash.png"}) {
        // Each search starts where the line before ended, so the names must turn up in this order,
        // one to a message.
        at = out.find("IMG_Load failed: ", at);
        ASSERT_NE(at, std::string::npos) << out;
        const size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << out;
        EXPECT_NE(out.substr(at, end - at).find(f), std::string::npos) << f << " in:\n" << out;
        at = end;
    }
}

TEST_F(Menu, ColourKeysOnTheSheetAndTheArrow) {
    ASSERT_NE(pics_.font, nullptr);
    ASSERT_NE(pics_.arrow, nullptr);
    for (SDL_Surface* s : {pics_.font, pics_.arrow}) {
        EXPECT_TRUE(s->flags & SDL_SRCCOLORKEY);
        EXPECT_TRUE(s->flags & (SDL_RLEACCEL | SDL_RLEACCELOK));  // set for real at the first blit
        // Mapped in each surface's own format, because the same magenta has different pixel values
        // in different formats.
        EXPECT_EQ(s->format->colorkey, SDL_MapRGB(s->format, 255, 0, 255));
    }
    EXPECT_FALSE(pics_.background->flags & SDL_SRCCOLORKEY);
    EXPECT_FALSE(pics_.splash->flags & SDL_SRCCOLORKEY);
}

TEST_F(Menu, ListsCardsAndDciFilesAndEachVmsOnceBesideItsVmi) {
    // Three names pass isRom. Neither .vmi adds a row, whether its .vms is there or not, and the
    // backup is left out.
    games({"pet.vms", "pet.vmi", "lone.vmi", "card.BIN", "x.dci", "card.BIN.bak"});
    list();
    EXPECT_EQ(m_.n, 3);
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"CARD.BIN", "PET.VMS", "X.DCI", "", "", "", "", "", ""}));
}

TEST_F(Menu, NoticesBeforeTheMenuAreShownTogether) {
    games(numbered(2));
    menu::notice("card.bin: no game on this card");
    menu::notice("a save set aside");
    list();
    // "CARD A SAVE SET" is 15 characters and would fit on one row, so the break after CARD shows
    // that each notice starts on a row of its own.
    EXPECT_EQ(rows(), (std::vector<std::string>{"CARD.BIN: NO", "GAME ON THIS", "CARD",
                                                "A SAVE SET", "ASIDE", "", "", "", ""}));
}

}  // namespace
