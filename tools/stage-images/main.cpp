// korvane-stage-images: draws the images the render stages load and writes
// them as PNG files into a folder: the compass rose "compass.png", the
// summit icon "summit.png", the user position marker "icon_user_pos.png",
// the pin of one's own places "place.png" and, for each style named, six sky box faces
// "skybox_<style>_<face>.png" (dn, up, ft, bk, lf, rt: below, above, north,
// south, west, east). Nothing is copied from elsewhere; every pixel is
// computed here.
//
//   korvane-stage-images <folder> [style ...]     (default style: summer)

#include "StagedOutput.h"
#include "ToolCommandLine.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

struct Rgb {
  float r, g, b;
};

struct Sky {
  Rgb zenith, horizon, ground;
};

Sky skyFor(const std::string& style) {
  if (style == "winter")
    return {{0.45f, 0.58f, 0.78f}, {0.88f, 0.91f, 0.95f}, {0.93f, 0.94f, 0.96f}};
  if (style == "night")
    return {{0.02f, 0.03f, 0.10f}, {0.10f, 0.12f, 0.25f}, {0.04f, 0.04f, 0.05f}};
  return {{0.20f, 0.42f, 0.80f}, {0.78f, 0.87f, 0.96f}, {0.36f, 0.33f, 0.25f}};
}

unsigned char byte(float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

Rgb mix(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const char* const kStyles[] = {"summer", "winter", "night"};

// Written into the staging folder; the error names the file as it will be.
class Writer {
public:
  Writer(toolcli::StagedOutput& staged, std::string folder) : m_staged(staged), m_folder(std::move(folder)) {}
  bool save(const std::string& name, ImageBuffer& image) {
    errno = 0;
    if (ImageCodec::saveToFile(m_staged.path(name), &image))
      return true;
    error = "cannot write " + m_folder + "/" + name + (errno ? ": " + toolcli::systemError() : std::string());
    return false;
  }
  std::string error;

private:
  toolcli::StagedOutput& m_staged;
  std::string m_folder;
};

// Row 0 of a side face is its top as the sky box maps it; the bottom face
// is plain ground and the top face a soft round gradient.
bool writeSky(Writer& writer, const std::string& style) {
  constexpr unsigned n = 256;
  const Sky sky = skyFor(style);
  const char* faces[6] = {"dn", "up", "ft", "bk", "lf", "rt"};
  for (int face = 0; face < 6; ++face) {
    ImageBuffer image;
    image.init(n, n, STORAGE_I888);
    for (unsigned y = 0; y < n; ++y)
      for (unsigned x = 0; x < n; ++x) {
        Rgb c;
        if (face == 0) {
          c = sky.ground;
        } else if (face == 1) {
          // Straight up: zenith in the middle, the side faces' top colour
          // where they meet this face.
          const float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
          c = mix(sky.zenith, mix(sky.zenith, sky.horizon, 0.25f),
                  std::min(1.0f, std::sqrt(dx * dx + dy * dy)));
        } else {
          // The horizon runs across the middle of a side face: sky above,
          // most of its change near the horizon; ground below, hazy at first.
          const float t = static_cast<float>(y) / (n - 1);
          if (t < 0.5f) {
            const float u = t / 0.5f;
            c = mix(mix(sky.zenith, sky.horizon, 0.25f), sky.horizon, u * u);
          } else {
            c = mix(sky.horizon, sky.ground, std::min(1.0f, (t - 0.5f) / 0.08f));
          }
        }
        unsigned char* p = image.pixels() + 3 * (y * n + x);
        p[0] = byte(c.r), p[1] = byte(c.g), p[2] = byte(c.b);
      }
    if (!writer.save("skybox_" + style + "_" + faces[face] + ".png", image))
      return false;
  }
  return true;
}

// A four-pointed rose on a translucent dark disc with a ring; the north
// arm (towards row 0) is red, the others white.
bool writeCompass(Writer& writer) {
  constexpr unsigned n = 128;
  constexpr int samples = 4; // per axis, for smooth edges
  ImageBuffer image;
  image.init(n, n, STORAGE_I8888);
  const float arms[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          const float qx = ((x + (sx + 0.5f) / samples) / n) * 2 - 1;
          const float qy = ((y + (sy + 0.5f) / samples) / n) * 2 - 1;
          const float radius = std::sqrt(qx * qx + qy * qy);
          Rgb c{0, 0, 0};
          float alpha = 0;
          if (radius <= 0.98f) {
            c = {0.05f, 0.05f, 0.08f};
            alpha = 0.45f;
          }
          if (radius > 0.86f && radius <= 0.94f) {
            c = {0.95f, 0.95f, 0.95f};
            alpha = 0.9f;
          }
          for (int arm = 0; arm < 4; ++arm) {
            const float along = qx * arms[arm][0] + qy * arms[arm][1];
            const float across = std::fabs(-qx * arms[arm][1] + qy * arms[arm][0]);
            if (along >= 0 && along <= 0.84f && across <= 0.17f * (1 - along / 0.84f)) {
              c = arm == 0 ? Rgb{0.85f, 0.1f, 0.1f} : Rgb{0.95f, 0.95f, 0.95f};
              alpha = 1;
            }
          }
          r += c.r * alpha, g += c.g * alpha, b += c.b * alpha, a += alpha;
        }
      unsigned char* p = image.pixels() + 4 * (y * n + x);
      const float k = samples * samples;
      // Stored unpremultiplied, as the overlay blends with source alpha.
      p[0] = byte(a > 0 ? r / a : 0), p[1] = byte(a > 0 ? g / a : 0), p[2] = byte(a > 0 ? b / a : 0);
      p[3] = byte(a / k);
    }
  return writer.save("compass.png", image);
}

// A peak: a brown triangle with a snow cap and a white rim, standing on
// the image's bottom edge, clear around it (the picking pass sees only the
// opaque part).
bool writeSummit(Writer& writer) {
  constexpr unsigned n = 64;
  constexpr int samples = 4;
  ImageBuffer image;
  image.init(n, n, STORAGE_I8888);
  // Inside the triangle with its apex at (0, -1) and its base from (-1, 1)
  // to (1, 1), shrunk by `inset`.
  const auto inside = [](float qx, float qy, float inset) {
    return qy <= 1 - inset && std::fabs(qx) <= (qy + 1) / 2 - inset * 1.118f;
  };
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          const float qx = ((x + (sx + 0.5f) / samples) / n) * 2 - 1;
          const float qy = ((y + (sy + 0.5f) / samples) / n) * 2 - 1;
          if (!inside(qx, qy, 0))
            continue;
          Rgb c{0.97f, 0.97f, 0.97f};
          if (inside(qx, qy, 0.12f))
            c = qy < -0.25f ? Rgb{0.97f, 0.97f, 0.97f} : Rgb{0.55f, 0.27f, 0.07f};
          r += c.r, g += c.g, b += c.b, a += 1;
        }
      unsigned char* p = image.pixels() + 4 * (y * n + x);
      const float k = samples * samples;
      p[0] = byte(a > 0 ? r / a : 0), p[1] = byte(a > 0 ? g / a : 0), p[2] = byte(a > 0 ? b / a : 0);
      p[3] = byte(a / k);
    }
  return writer.save("summit.png", image);
}

// A white disc with a dark rim, transparent around it: the marker stages
// multiply it by each user's colour, so the disc takes that colour and the
// rim sets it off from the terrain.
bool writeUserPositionIcon(Writer& writer) {
  constexpr unsigned n = 64;
  constexpr int samples = 4;
  ImageBuffer image;
  image.init(n, n, STORAGE_I8888);
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      float grey = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          const float qx = ((x + (sx + 0.5f) / samples) / n) * 2 - 1;
          const float qy = ((y + (sy + 0.5f) / samples) / n) * 2 - 1;
          const float radius = std::sqrt(qx * qx + qy * qy);
          if (radius <= 0.68f)
            grey += 1.0f, a += 1;
          else if (radius <= 0.94f)
            grey += 0.12f, a += 1;
        }
      unsigned char* p = image.pixels() + 4 * (y * n + x);
      const float k = samples * samples;
      const unsigned char value = byte(a > 0 ? grey / a : 0);
      p[0] = p[1] = p[2] = value;
      p[3] = byte(a / k);
    }
  return writer.save("icon_user_pos.png", image);
}

// A pin for places of one's own (the shape builder's default icon): a red
// head with a white centre and a dark rim, its point on the image's
// bottom edge, clear around it.
bool writePlace(Writer& writer) {
  constexpr unsigned n = 64;
  constexpr int samples = 4;
  ImageBuffer image;
  image.init(n, n, STORAGE_I8888);
  const Rgb red{0.84f, 0.16f, 0.09f}, white{0.98f, 0.98f, 0.98f}, rim{0.25f, 0.05f, 0.03f};
  // Head centred at (0, -0.4), radius 0.56; the point at (0, 1), where the
  // sides that touch the head meet.
  const float cy = -0.4f, radius = 0.56f;
  const auto inPin = [&](float qx, float qy, float inset) {
    const float dy = qy - cy;
    if (std::sqrt(qx * qx + dy * dy) <= radius - inset)
      return true;
    // Below the head's centre, the triangle down to the point.
    if (qy < cy || qy > 1 - inset * 2)
      return false;
    const float half = (radius - inset) * (1 - qy) / (1 - cy);
    return std::fabs(qx) <= half;
  };
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          const float qx = ((x + (sx + 0.5f) / samples) / n) * 2 - 1;
          const float qy = ((y + (sy + 0.5f) / samples) / n) * 2 - 1;
          if (!inPin(qx, qy, 0))
            continue;
          Rgb c = rim;
          if (inPin(qx, qy, 0.08f)) {
            const float dy = qy - cy;
            c = std::sqrt(qx * qx + dy * dy) <= 0.2f ? white : red;
          }
          r += c.r, g += c.g, b += c.b, a += 1;
        }
      unsigned char* p = image.pixels() + 4 * (y * n + x);
      const float k = samples * samples;
      p[0] = byte(a > 0 ? r / a : 0), p[1] = byte(a > 0 ? g / a : 0), p[2] = byte(a > 0 ? b / a : 0);
      p[3] = byte(a / k);
    }
  return writer.save("place.png", image);
}

} // namespace

int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("korvane-stage-images", "FOLDER [STYLE ...]",
                               "Draws compass.png, summit.png, icon_user_pos.png, place.png and, for each style (summer, winter, night; default\n"
                               "summer), the six sky box faces skybox_<style>_<face>.png into FOLDER.");
  std::vector<std::string> arguments;
  po::options_description options("Options");
  options.add_options()("arguments", po::value(&arguments)->composing(), "FOLDER [STYLE ...]");
  po::positional_options_description order;
  order.add("arguments", -1);
  po::variables_map values;
  if (const auto exit = cli.parse(argc, argv, options, values, &order))
    return *exit;
  if (arguments.empty())
    return cli.refuse("FOLDER", "is missing");
  const std::string folder = arguments[0];
  std::vector<std::string> styles(arguments.begin() + 1, arguments.end());
  if (styles.empty())
    styles.push_back("summer");
  for (const std::string& style : styles)
    if (std::find(std::begin(kStyles), std::end(kStyles), style) == std::end(kStyles))
      return cli.refuse("STYLE", "'" + style + "' is not summer, winter or night");

  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (!staged.prepare(folder, error))
    return cli.fail(error);
  Writer writer(staged, folder);
  bool written =
      writeCompass(writer) && writeSummit(writer) && writeUserPositionIcon(writer) && writePlace(writer);
  for (const std::string& style : styles)
    written = written && writeSky(writer, style);
  if (!written)
    return cli.fail(writer.error);
  if (!staged.commit(error))
    return cli.fail(error);
  return 0;
}
