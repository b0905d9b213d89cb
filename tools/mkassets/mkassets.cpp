// mkassets: draws the program's pictures from the text sources in assets/.
//
//   mkassets OUTDIR FONT.txt [PICTURE.txt ...]
//
// FONT.txt holds the glyphs as 8 lines of '#' (ink) and '.' (clear) per character; it becomes
// OUTDIR/font.png, clear cells in magenta. Each PICTURE.txt is a list of drawing commands, one per
// line ('#' starts a comment), drawn in order onto a canvas:
//
//   output NAME                   file written in OUTDIR (.png, or .bmp for a 24-bit BMP)
//   canvas W H #rrggbb [SS]       size, fill colour, SS x SS samples per pixel (default 1)
//   rect X Y W H #c               filled rectangle
//   rrect X Y W H R #c            filled rectangle with corners of radius R
//   ellipse CX CY RX RY #c        filled ellipse; circle CX CY R #c
//   line X1 Y1 X2 Y2 T #c         stroke of thickness T with round ends
//   poly #c X1 Y1 X2 Y2 X3 Y3 ... filled polygon
//   vgradient X Y W H #top #bottom
//   text X Y S #c STRING          STRING in the font, each font pixel an S x S square
//   include FILE DX DY            the commands of FILE, moved by (DX, DY)
//   zoom Z                        every later number (but a canvas's) times Z: one drawing at
//                                 many sizes
//
// Coordinates are in pixels of the final picture and may be fractional.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "glyphs.h"

namespace {

// Turns a font text into a glyph sheet and each picture script into an image file. main reads the
// font first, because text commands draw with it, then sends the scripts through one Reader, which
// paints shapes onto an oversampled Canvas. A later shape overwrites an earlier one without
// blending; soft edges come from resolve(), which averages the samples of each pixel before
// write() picks the file format. Bad input ends the program through fail(), and files already
// written by then stay.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// The sheet has no alpha channel, so this colour marks its clear cells; ink or shadow of the same
// colour could not be told from them.
constexpr Rgb kMagenta{255, 0, 255};

using Glyph = std::array<std::array<bool, glyphs::kCell>, glyphs::kCell>;

// Once readFont returns, glyph has an entry for each code below 128 that has a cell in the sheet.
// The two colours are for the sheet alone: drawText gets its colour from the script.
struct Font {
    std::map<int, Glyph> glyph;  // by character code
    Rgb ink{255, 255, 255};
    Rgb shadow{};
    // Tells a black shadow from none, as shadow itself starts out black.
    bool hasShadow = false;
};

// Does not return, so callers go on without an else. The status is 1; main gives 2 for a wrong
// call.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "mkassets: %s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

// Takes exactly # and six hex digits in either case, and leaves c as it was on failure.
bool parseColour(const std::string& s, Rgb& c) {
    if (s.size() != 7 || s[0] != '#') return false;
    unsigned v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char ch = s[i];
        unsigned d;
        if (ch >= '0' && ch <= '9')
            d = static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            d = static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            d = static_cast<unsigned>(ch - 'A' + 10);
        else
            return false;
        v = v * 16 + d;
    }
    // The casts keep the low 8 bits: #ff8000 gives 0xff, then 0xff80 cut to 0x80, then 0x00.
    c = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
         static_cast<std::uint8_t>(v)};
    return true;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot open");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // getline takes off the newline alone. A carriage return left here would survive strip()
        // and count as a ninth character in a glyph row.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string strip(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    // A blank line has no first character to start from; without this substr would throw.
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// --- font -------------------------------------------------------------------------------------

Font readFont(const std::string& path) {
    // A repeated ink or shadow line replaces the one before, while a repeated glyph is an error.
    Font font;
    const std::vector<std::string> lines = readLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = path + ":" + std::to_string(i + 1);
        const std::string line = strip(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string cmd, arg;
        words >> cmd >> arg;
        if (cmd == "ink" || cmd == "shadow") {
            Rgb c;
            if (!parseColour(arg, c)) fail(where, "bad colour");
            if (cmd == "ink") {
                font.ink = c;
            } else {
                font.shadow = c;
                font.hasShadow = true;
            }
        } else if (cmd == "glyph") {
            if (arg.size() != 1) fail(where, "glyph takes one character");
            // Through unsigned char, so that a byte above 127 does not become a negative code.
            const int code = static_cast<unsigned char>(arg[0]);
            if (glyphs::offset(code) < 0) fail(where, "no cell for this character");
            if (font.glyph.count(code)) fail(where, "glyph given twice");
            Glyph g{};
            for (int row = 0; row < glyphs::kCell; ++row) {
                // Moves the outer loop's index on, so the rows are not seen as commands. It also
                // means that a row starting with '#' is ink and not a comment, and that no blank
                // line may stand inside a glyph.
                if (++i >= lines.size()) fail(where, "glyph needs 8 lines");
                const std::string pat = strip(lines[i]);
                if (pat.size() != glyphs::kCell)
                    fail(path + ":" + std::to_string(i + 1), "a glyph line has 8 characters");
                for (int col = 0; col < glyphs::kCell; ++col) {
                    if (pat[col] != '#' && pat[col] != '.')
                        fail(path + ":" + std::to_string(i + 1), "use '#' and '.'");
                    g[row][col] = pat[col] == '#';
                }
            }
            font.glyph[code] = g;
        } else {
            fail(where, "unknown command " + cmd);
        }
    }
    // Runs after the whole file is read, since glyphs may come in any order. One missing glyph
    // stops the program before a sheet is written.
    for (int c = 0; c < 128; ++c) {
        if (glyphs::offset(c) >= 0 && !font.glyph.count(c))
            fail(path, std::string("missing glyph for '") + static_cast<char>(c) + "'");
    }
    return font;
}

// --- canvas -----------------------------------------------------------------------------------

struct Canvas {
    // A width of 0 means that no canvas command has run yet; needCanvas and main test for that.
    int w = 0, h = 0, ss = 1;  // final size and samples per pixel along each axis
    // Stored row by row, so sample (i, j) is at j * (w * ss) + i.
    std::vector<Rgb> px;       // (w*ss) x (h*ss) samples

    // Calls plot for every sample whose centre (in picture pixels) lies in the box and inside.
    template <typename Inside>
    void fill(double x0, double y0, double x1, double y1, Rgb c, Inside inside) {
        // The box just narrows the search and is clipped to the canvas, so shapes may hang over
        // the edge. It can reach past the shape, so inside has to refuse such points itself. With
        // ss 2, x0 1.5 and x1 3, samples 3 to 6 are tried; sample 6 has its centre at 3.25, which
        // a rectangle's test turns down.
        const int sw = w * ss, sh = h * ss;
        const int i0 = std::max(0, static_cast<int>(std::floor(x0 * ss)));
        const int j0 = std::max(0, static_cast<int>(std::floor(y0 * ss)));
        const int i1 = std::min(sw, static_cast<int>(std::ceil(x1 * ss)) + 1);
        const int j1 = std::min(sh, static_cast<int>(std::ceil(y1 * ss)) + 1);
        for (int j = j0; j < j1; ++j) {
            // The centre of the sample: with ss 2, sample 0 lies at 0.25 and sample 1 at 0.75.
            const double y = (j + 0.5) / ss;
            for (int i = i0; i < i1; ++i) {
                const double x = (i + 0.5) / ss;
                if (inside(x, y)) px[static_cast<size_t>(j) * sw + i] = c;
            }
        }
    }

    std::vector<Rgb> resolve() const {
        // Shrinks each block of ss x ss samples to one pixel by its mean. Adding n / 2 rounds to
        // nearest: with ss 2, one sample of 255 among three of 0 gives (255 + 2) / 4 = 64. With ss
        // 1 the samples come out unchanged.
        std::vector<Rgb> out(static_cast<size_t>(w) * h);
        const int sw = w * ss, n = ss * ss;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int r = 0, g = 0, b = 0;
                for (int j = 0; j < ss; ++j) {
                    for (int i = 0; i < ss; ++i) {
                        const Rgb& s = px[static_cast<size_t>(y * ss + j) * sw + x * ss + i];
                        r += s.r;
                        g += s.g;
                        b += s.b;
                    }
                }
                out[static_cast<size_t>(y) * w + x] = {static_cast<std::uint8_t>((r + n / 2) / n),
                                                       static_cast<std::uint8_t>((g + n / 2) / n),
                                                       static_cast<std::uint8_t>((b + n / 2) / n)};
            }
        }
        return out;
    }
};

// (x, y) is the top left corner of the first cell. Each set font pixel is filled as its own
// square, and clear ones leave the picture below as it is.
void drawText(Canvas& cv, const Font& font, double x, double y, double s, Rgb c,
              const std::string& text) {
    for (size_t k = 0; k < text.size(); ++k) {
        const auto it = font.glyph.find(static_cast<unsigned char>(text[k]));
        if (it == font.glyph.end()) continue;  // a gap, as in the menu
        // Worked out from k and not added up, so a character without a glyph still takes its
        // width. With 8-pixel cells and s 2, the third character starts at x + 32.
        const double gx = x + static_cast<double>(k) * glyphs::kCell * s;
        for (int row = 0; row < glyphs::kCell; ++row) {
            for (int col = 0; col < glyphs::kCell; ++col) {
                if (!it->second[row][col]) continue;
                const double px = gx + col * s, py = y + row * s;
                cv.fill(px, py, px + s, py + s, c, [&](double qx, double qy) {
                    // Left and top edges belong to the square, right and bottom ones do not, so
                    // neighbouring font pixels meet without a gap or an overlap.
                    return qx >= px && qx < px + s && qy >= py && qy < py + s;
                });
            }
        }
    }
}

// --- pictures ---------------------------------------------------------------------------------

struct Picture {
    // Both fields are filled by commands, which may also stand in an included file; main refuses a
    // picture that lacks either.
    std::string output;
    Canvas canvas;
};

// Runs a script line by line: run() hands each command to command(), which calls run() again for
// an include. Position and zoom are members, so nested files share them, while the offset travels
// down as arguments.
class Reader {
  public:
    explicit Reader(const Font& font) : font_(font) {}

    void run(const std::string& path, double dx, double dy, Picture& pic, int depth) {
        // Also what stops a file that includes itself.
        if (depth > 8) fail(path, "includes nest too deep");
        // Reset for a top-level script alone. An included file starts with the zoom in force, and
        // a zoom it sets stays on after it ends.
        if (depth == 0) zoom_ = 1;
        const std::vector<std::string> lines = readLines(path);
        for (size_t i = 0; i < lines.size(); ++i) {
            where_ = path + ":" + std::to_string(i + 1);
            const std::string line = strip(lines[i]);
            if (line.empty() || line[0] == '#') continue;
            command(path, line, dx, dy, pic, depth);
        }
    }

  private:
    // Held by reference, so the font must outlive the reader.
    const Font& font_;
    // The "file:line" of the current command, for error messages.
    std::string where_;

    double zoom_ = 1;

    // Scales the number but adds no offset: callers add dx and dy afterwards, as those are in
    // final pixels already. With zoom 2 and dx 5, an X of 3 lands at 11.
    double num(std::istringstream& in) {
        double v;
        if (!(in >> v)) fail(where_, "number expected");
        return v * zoom_;
    }
    Rgb colour(std::istringstream& in) {
        std::string s;
        Rgb c;
        if (!(in >> s) || !parseColour(s, c)) fail(where_, "colour #rrggbb expected");
        return c;
    }
    void needCanvas(const Picture& pic) {
        if (pic.canvas.w == 0) fail(where_, "canvas must come first");
    }

    // Words are taken off the stream in order. The offset is added to positions and not to sizes
    // or radii.
    void command(const std::string& path, const std::string& line, double dx, double dy,
                 Picture& pic, int depth) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        Canvas& cv = pic.canvas;
        if (cmd == "output") {
            in >> pic.output;
            if (pic.output.empty()) fail(where_, "file name expected");
        } else if (cmd == "zoom") {
            // num() multiplies by the zoom in force, so that is cleared first: zoom 3 after zoom 2
            // gives 3, not 6.
            zoom_ = 1;
            zoom_ = num(in);
            if (zoom_ <= 0 || zoom_ > 64) fail(where_, "bad zoom");
        } else if (cmd == "canvas") {
            // Read without num(), so the zoom leaves the canvas size alone. A fraction is cut off
            // below: 10.7 becomes 10.
            double w, h;
            if (!(in >> w >> h)) fail(where_, "number expected");
            const Rgb c = colour(in);
            int ss = 1;
            // The sample count may be left out; a failed read can store 0 in ss, so the default is
            // set again.
            if (!(in >> ss)) ss = 1;
            // These limits hold a side to 4096 * 8 = 32768 samples, so w * ss fits an int; the
            // product of both sides is made in size_t.
            if (w < 1 || h < 1 || w > 4096 || h > 4096 || ss < 1 || ss > 8)
                fail(where_, "bad canvas");
            cv.w = static_cast<int>(w);
            cv.h = static_cast<int>(h);
            cv.ss = ss;
            // Fills the whole canvas, so a second canvas command drops what was drawn before.
            cv.px.assign(static_cast<size_t>(cv.w * ss) * (cv.h * ss), c);
        } else if (cmd == "rect") {
            needCanvas(pic);
            // The initialisers of one declaration run from left to right, which keeps the reads in
            // step with the words. As arguments of one call, their order would be unspecified.
            const double x = num(in) + dx, y = num(in) + dy, w = num(in), h = num(in);
            cv.fill(x, y, x + w, y + h, colour(in), [&](double qx, double qy) {
                return qx >= x && qx < x + w && qy >= y && qy < y + h;
            });
        } else if (cmd == "rrect") {
            needCanvas(pic);
            const double x = num(in) + dx, y = num(in) + dy, w = num(in), h = num(in);
            // Cut to half the shorter side, so 20 x 10 with R 8 gets 5. A larger radius would give
            // the clamps below a lower bound above the upper one, which std::clamp does not allow.
            const double r = std::min({num(in), w / 2, h / 2});
            cv.fill(x, y, x + w, y + h, colour(in), [&](double qx, double qy) {
                if (qx < x || qx >= x + w || qy < y || qy >= y + h) return false;
                // (cx, cy) is the nearest point of the rectangle shrunk by r on each side. Away
                // from the corners at least one of the two distances is 0, so the radius test cuts
                // the corners alone. With x 0, w 20 and r 5, qx 1 gives cx 5 and qx 10 gives cx
                // 10.
                const double cx = std::clamp(qx, x + r, x + w - r);
                const double cy = std::clamp(qy, y + r, y + h - r);
                return (qx - cx) * (qx - cx) + (qy - cy) * (qy - cy) <= r * r;
            });
        } else if (cmd == "ellipse" || cmd == "circle") {
            needCanvas(pic);
            const double cx = num(in) + dx, cy = num(in) + dy, rx = num(in);
            const double ry = cmd == "circle" ? rx : num(in);
            cv.fill(cx - rx, cy - ry, cx + rx, cy + ry, colour(in), [&](double qx, double qy) {
                // Dividing by the radii maps the ellipse to a circle of radius 1 around 0.
                const double u = (qx - cx) / rx, v = (qy - cy) / ry;
                return u * u + v * v <= 1.0;
            });
        } else if (cmd == "line") {
            needCanvas(pic);
            // T is the full thickness; t is half of it, the reach to either side of the line.
            const double x1 = num(in) + dx, y1 = num(in) + dy, x2 = num(in) + dx, y2 = num(in) + dy,
                         t = num(in) / 2;
            const double len2 = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
            cv.fill(std::min(x1, x2) - t, std::min(y1, y2) - t, std::max(x1, x2) + t,
                    std::max(y1, y2) + t, colour(in), [&](double qx, double qy) {
                        // How far along the line the point's foot lies, 0 at the first end and 1
                        // at the second. A line of no length gets 0 and comes out as a dot.
                        double k =
                            len2 > 0 ? ((qx - x1) * (x2 - x1) + (qy - y1) * (y2 - y1)) / len2 : 0;
                        // Past an end, the distance is taken to the end itself, which makes the
                        // ends round. From (0, 0) to (10, 0), the point (12, 1) has k 1.2, cut to
                        // 1; its squared distance is 4 + 1 = 5, so it is drawn with t 3 but not
                        // with t 2.
                        k = std::clamp(k, 0.0, 1.0);
                        const double ex = x1 + k * (x2 - x1) - qx, ey = y1 + k * (y2 - y1) - qy;
                        return ex * ex + ey * ey <= t * t;
                    });
        } else if (cmd == "poly") {
            needCanvas(pic);
            const Rgb c = colour(in);
            std::vector<double> xs, ys;
            double v;
            // num() would fail at the end of the line, where this loop has to stop, so zoom and
            // offset are applied by hand.
            while (in >> v) {
                xs.push_back(v * zoom_ + dx);
                if (!(in >> v)) fail(where_, "points come in pairs");
                ys.push_back(v * zoom_ + dy);
            }
            if (xs.size() < 3) fail(where_, "a polygon needs 3 points");
            const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
            const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
            cv.fill(*x0, *y0, *x1, *y1, c, [&](double qx, double qy) {
                bool in_ = false;
                // Counts the edges to the right of the point; an odd count means inside, so areas
                // covered twice come out clear. b trails a and starts at the last point, which
                // closes the polygon.
                for (size_t a = 0, b = xs.size() - 1; a < xs.size(); b = a++) {
                    // Picks edges with one end above qy and one not. A level edge fails this, so
                    // the division does not meet a zero. In a square from 0 to 10, the point (4,
                    // 5) has one edge to its right and is in; (12, 5) has none and is out.
                    if ((ys[a] > qy) != (ys[b] > qy) &&
                        qx < (xs[b] - xs[a]) * (qy - ys[a]) / (ys[b] - ys[a]) + xs[a])
                        in_ = !in_;
                }
                return in_;
            });
        } else if (cmd == "vgradient") {
            needCanvas(pic);
            const double x = num(in) + dx, y = num(in) + dy, w = num(in), h = num(in);
            const Rgb top = colour(in), bottom = colour(in);
            const int sw = cv.w * cv.ss, sh = cv.h * cv.ss;
            // Sets the samples itself, since fill() takes one colour and this one changes with
            // each row.
            for (int j = 0; j < sh; ++j) {
                const double qy = (j + 0.5) / cv.ss;
                // Rows that pass have h above 0 and k from 0 to below 1, so the division and the
                // mix stay in range.
                if (qy < y || qy >= y + h) continue;
                const double k = (qy - y) / h;
                const auto mix = [k](std::uint8_t a, std::uint8_t b) {
                    // b - a is an int and may be negative, so a gradient can also get darker. From
                    // 0 to 255 at k 0.5, 127.5 rounds to 128.
                    return static_cast<std::uint8_t>(std::lround(a + (b - a) * k));
                };
                const Rgb c{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
                for (int i = 0; i < sw; ++i) {
                    const double qx = (i + 0.5) / cv.ss;
                    if (qx >= x && qx < x + w) cv.px[static_cast<size_t>(j) * sw + i] = c;
                }
            }
        } else if (cmd == "text") {
            needCanvas(pic);
            const double x = num(in) + dx, y = num(in) + dy, s = num(in);
            const Rgb c = colour(in);
            std::string rest;
            // The rest of the line is the string: spaces inside it are kept, those at the ends are
            // stripped.
            std::getline(in, rest);
            drawText(cv, font_, x, y, s, c, strip(rest));
        } else if (cmd == "include") {
            std::string file;
            in >> file;
            const double ix = num(in), iy = num(in);
            const size_t slash = path.find_last_of('/');
            const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
            // The nested run sets where_ to its own lines; it is put back so that it names this
            // line again.
            const std::string here = where_;
            run(dir + file, dx + ix, dy + iy, pic, depth + 1);
            where_ = here;
        } else {
            fail(where_, "unknown command " + cmd);
        }
    }
};

// --- output -----------------------------------------------------------------------------------

void writePng(const std::string& path, int w, int h, const std::vector<Rgb>& px) {
    std::vector<png_byte> bytes;
    bytes.reserve(px.size() * 3);
    for (const Rgb& p : px) bytes.insert(bytes.end(), {p.r, p.g, p.b});
    // Zeroed, as libpng asks of a png_image before its first use.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGB;
    // The stride of 0 tells libpng that the rows are packed without padding.
    if (!png_image_write_to_file(&img, path.c_str(), 0, bytes.data(), 0, nullptr))
        fail(path, img.message);
}

// Appends the low byte first, as BMP wants; bits above the lowest 16 are dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// 24-bit uncompressed BMP: bottom-up rows of blue, green, red, each padded to 4 bytes.
void writeBmp(const std::string& path, int w, int h, const std::vector<Rgb>& px) {
    // Rounds up to a multiple of 4: a width of 3 has 9 bytes and gets 12, a width of 4 has 12 and
    // keeps them.
    const std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    const std::uint32_t data = row * static_cast<std::uint32_t>(h);
    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    // The file size: 14 bytes of file header, 40 of info header, then the pixels.
    put32(b, 54 + data);
    put32(b, 0);
    put32(b, 54);  // offset of the pixels
    put32(b, 40);  // info header size
    put32(b, static_cast<std::uint32_t>(w));
    put32(b, static_cast<std::uint32_t>(h));  // positive: bottom-up
    put16(b, 1);                              // planes
    put16(b, 24);                             // bits per pixel
    put32(b, 0);                              // no compression
    put32(b, data);
    put32(b, 2835);  // 72 dpi
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = b.size();
        for (int x = 0; x < w; ++x) {
            const Rgb& p = px[static_cast<size_t>(y) * w + x];
            b.insert(b.end(), {p.b, p.g, p.r});
        }
        // Pads with zeros up to the row size worked out above; the sizes in the header count on
        // it.
        b.resize(start + row, 0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may fail to reach the disk only then.
    if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0)
        fail(path, "cannot write");
}

void write(const std::string& path, int w, int h, const std::vector<Rgb>& px) {
    // The length test keeps size() - 4 from wrapping. The match is case-sensitive, and any other
    // ending gives a PNG.
    const bool bmp = path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0;
    if (bmp)
        writeBmp(path, w, h, px);
    else
        writePng(path, w, h, px);
}

// The glyph sheet: one row of cells, magenta where a glyph leaves the cell clear.
void writeFont(const std::string& dir, const Font& font) {
    constexpr int w = glyphs::kSheetWidth, h = glyphs::kCell;
    std::vector<Rgb> px(static_cast<size_t>(w) * h, kMagenta);
    for (const auto& [code, g] : font.glyph) {
        const int x0 = glyphs::offset(code);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < glyphs::kCell; ++col) {
                // Ink wins over shadow. A clear cell is shaded when the one above and to the left
                // of it is ink, so the shadow falls one pixel down and right. It stays within the
                // glyph's own cell, so ink in the last row or column casts none.
                if (g[row][col]) {
                    px[static_cast<size_t>(row) * w + x0 + col] = font.ink;
                } else if (font.hasShadow && row > 0 && col > 0 && g[row - 1][col - 1]) {
                    px[static_cast<size_t>(row) * w + x0 + col] = font.shadow;
                }
            }
        }
    }
    write(dir + "/font.png", w, h, px);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkassets OUTDIR FONT.txt [PICTURE.txt ...]\n");
        return 2;
    }
    const std::string out = argv[1];
    const Font font = readFont(argv[2]);
    writeFont(out, font);
    Reader reader(font);
    for (int i = 3; i < argc; ++i) {
        // New for each script, so that an output name or canvas does not carry over to the next.
        Picture pic;
        reader.run(argv[i], 0, 0, pic, 0);
        if (pic.output.empty() || pic.canvas.w == 0) fail(argv[i], "needs output and canvas");
        // OUTDIR must exist already: nothing here creates it.
        write(out + "/" + pic.output, pic.canvas.w, pic.canvas.h, pic.canvas.resolve());
    }
    return 0;
}
