// The user settings file as the settings write it, and interface
// configuration files as a dataset carries them.

#include "Seeds.h"

#include "bridge/core/SettingsFile.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <functional>

namespace seeds {

// Turns tables of values and small callbacks into XML inputs for two targets. The settings_file
// seeds each fill a SettingsFileContent and pass it to writeSettingsFile, so their form follows
// that writer. The ui_config seeds are put together element by element with QXmlStreamWriter, each
// callback filling the settings element of a shared frame.
void settingsSeeds(SeedSet& seeds) {
  struct Values {
    const char* name;
    bool hint;
    float pixelError;
    const char* format;
    int digits;
    const char* type;
    const char* identity;
  };
  // The floats differ in how they turn into text: 1.5 is exact in binary, 0.1 is not, and
  // 12345.678 is stored as 12345.677734375. The digits run from -2 to the largest int.
  const Values values[] = {
      {"initial", true, 1.5f, "LatLon_D", 3, "Camera", "{6f1c2a4e-3b5d-4c7e-9f80-1a2b3c4d5e6f}"},
      {"changed", false, 0.1f, "UTM", -2, "Cursor", "{00000000-0000-4000-8000-000000000001}"},
      {"unnamed", true, 12345.678f, "", 0, "", "{a&b<c>\"'}"},
      // Digits no read-out can show: the first once aborted every start.
      {"digits-int-max", true, 1.5f, "LatLon_DMS", 2147483647, "Camera", "{6f1c2a4e-3b5d-4c7e-9f80-1a2b3c4d5e6f}"},
      {"digits-billion", true, 1.5f, "UTM", 1000000000, "Camera", "{6f1c2a4e-3b5d-4c7e-9f80-1a2b3c4d5e6f}"},
  };
  for (const Values& v : values) {
    qmlbridge::SettingsFileContent content;
    content.version = 1;
    content.autoShowHint = v.hint;
    content.pixelError = v.pixelError;
    content.positionFormat = v.format;
    content.positionDigits = v.digits;
    content.positionType = v.type;
    content.identity = v.identity;
    seeds.add("settings_file", v.name, qmlbridge::writeSettingsFile(content));
  }
  // The file takes several top-level elements: a deep one after the rest.
  qmlbridge::SettingsFileContent content;
  content.version = 1;
  // The 100,000 levels add 700,000 bytes of tags, within the megabyte. They can follow the
  // finished content because nestedElements writes no XML declaration, which is allowed at the
  // start only.
  seeds.add("settings_file", "deep", qmlbridge::writeSettingsFile(content) + nestedElements(kDeepNesting));
}

void uiConfigSeeds(SeedSet& seeds) {
  const auto document = [](const std::function<void(QXmlStreamWriter&)>& settings) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("ui");
    // A settings element one level too deep comes first, so a reader that searches by name alone
    // meets this one before the real one.
    w.writeStartElement("other");
    w.writeEmptyElement("settings");
    // Attributes written after writeEmptyElement still belong to that element. It needs no end
    // call, so the next writeEndElement closes other.
    w.writeAttribute("a", "1");
    w.writeEndElement();
    w.writeStartElement("settings");
    settings(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return buffer.data().toStdString();
  };
  seeds.add("ui_config", "example", document([](QXmlStreamWriter& w) {
              w.writeEmptyElement("analytics");
              w.writeAttribute("trackingId", "UA-x");
              w.writeAttribute("appName", "Viewer");
              w.writeEmptyElement("heightProfile");
              w.writeAttribute("style", "blue");
              w.writeStartElement("center_icon");
              w.writeTextElement("image", "pin.png");
              w.writeEndElement();
              w.writeEmptyElement("compass");
              w.writeStartElement("regions");
              w.writeAttribute("array", "");
              w.writeTextElement("region", "12");
              w.writeTextElement("region", "yes");
              w.writeEndElement();
            }));
  seeds.add("ui_config", "words", document([](QXmlStreamWriter& w) {
              // Spellings that could pass for numbers or booleans, such as 007, 1e3 and On, under
              // one repeated element name.
              const char* words[] = {"007", "1e3", "On", "NO", "0x10", "-0.1", "off", "a & b"};
              for (const char* word : words)
                w.writeTextElement("leaf", word);
              w.writeStartElement("mixed");
              w.writeCharacters("text");
              w.writeTextElement("child", "on");
              w.writeCDATA("more");
              w.writeEndElement();
              w.writeComment("note");
              w.writeStartElement("second");
              w.writeAttribute("x", "1");
              w.writeAttribute("array", "1");
              w.writeEndElement();
            }));
  seeds.add("ui_config", "nested", document([](QXmlStreamWriter& w) {
              // Even levels are item and odd ones list, so the innermost, i = 11, is a list
              // holding the text. The second loop has to close as many levels as this one opens.
              for (int i = 0; i < 12; ++i) {
                w.writeStartElement(i % 2 ? "list" : "item");
                if (i % 2)
                  w.writeAttribute("array", "");
              }
              w.writeCharacters("deep");
              for (int i = 0; i < 12; ++i)
                w.writeEndElement();
            }));
}

} // namespace seeds
