/*
 * Resolves a control's look through a chain of styles and fills the registry of built-in ones. A
 * getter walks from the style towards its ancestors until one holds a value, while changed()
 * travels the other way, relayed from parent to child by signal connections. Styles fills its
 * table at construction, obtains the object for each row through createOrGet and hands the objects
 * to QML as a context property. The style parent is an inheritance link only and is separate from
 * the QObject parent that owns the object.
 */
#include "bridge/core/Style.h"

#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QtGlobal>

namespace qmlbridge {

Style::Style(QObject* parent) : QObject(parent) {}

void Style::setStyleParent(Style* parent) {
  if (parent == m_parent)
    return;
  // Starts at the candidate itself, so a style is also refused as its own parent. If A inherits
  // from B, making A the parent of B walks A, then B, and stops there. A null parent skips the
  // loop and simply detaches the style.
  for (const Style* ancestor = parent; ancestor; ancestor = ancestor->m_parent) {
    if (ancestor == this) {
      qWarning("Style: refusing a parent style that would make the style its own ancestor");
      return;
    }
  }
  // Without this the former parent would go on triggering changed() here after the switch.
  if (m_parent)
    disconnect(m_parent, nullptr, this, nullptr);
  m_parent = parent;
  // Signal to signal, so a change at a grandparent passes through each level. It arrives even when
  // this style overrides the value that changed.
  if (m_parent)
    connect(m_parent, &Style::changed, this, &Style::changed);
  // Sent only once the new link is in place, so a slot that reads a getter sees the values of the
  // new chain.
  emit changed();
}

// Defines getter, setter and reset of one inheritable value. The setter compares with the style's
// own value, not the inherited one: setting white on a style that already inherits white still
// stores it, and later changes of the parent's colour no longer show through. The fallback is
// reached only when no style in the chain holds a value.
#define KORVANE_STYLE_OPTIONAL(Type, name, fallback)                                                         \
  Type Style::name() const {                                                                                  \
    for (const Style* style = this; style; style = style->m_parent) {                                         \
      if (style->m_##name)                                                                                    \
        return *style->m_##name;                                                                              \
    }                                                                                                         \
    return fallback;                                                                                          \
  }                                                                                                           \
  void Style::set_##name(const Type& value) {                                                                 \
    if (m_##name && *m_##name == value)                                                                       \
      return;                                                                                                 \
    m_##name = value;                                                                                         \
    emit changed();                                                                                           \
  }                                                                                                           \
  void Style::reset_##name() { m_##name.reset(); }

// This list must match the declarations in the header, name for name and type for type. An unset
// colour comes back as an invalid QColor, which callers can tell from black with isValid().
KORVANE_STYLE_OPTIONAL(QColor, color0, QColor())
KORVANE_STYLE_OPTIONAL(QColor, color1, QColor())
KORVANE_STYLE_OPTIONAL(QColor, frameColor, QColor())
KORVANE_STYLE_OPTIONAL(QColor, hoverColor0, QColor())
KORVANE_STYLE_OPTIONAL(QColor, hoverColor1, QColor())
KORVANE_STYLE_OPTIONAL(QColor, hoverFrameColor, QColor())
KORVANE_STYLE_OPTIONAL(QColor, textColor, QColor())
KORVANE_STYLE_OPTIONAL(bool, textOutline, false)
KORVANE_STYLE_OPTIONAL(QColor, textOutlineColor, QColor())
KORVANE_STYLE_OPTIONAL(QVariant, ext, QVariant())
#undef KORVANE_STYLE_OPTIONAL

QFont Style::font() const {
  // A font inherits attribute by attribute, unlike the other values. resolve() keeps what was set
  // explicitly on m_font and takes the rest from the parent's font, itself already resolved: a
  // style that sets only the size keeps the parent's family.
  if (!m_parent)
    return m_font;
  return m_font.resolve(m_parent->font());
}

void Style::set_font(const QFont& font) {
  // Equality of QFont ignores which attributes were set explicitly, so the masks are compared too.
  // Otherwise a font that explicitly sets the default size would count as unchanged and would go
  // on inheriting the parent's size.
  if (m_font == font && m_font.resolve() == font.resolve())
    return;
  m_font = font;
  emit changed();
}

// A default QFont has no explicit attributes, so everything comes from the parent again.
void Style::reset_font() { set_font(QFont()); }

// Takes the effective colours, inherited ones included, and stores the results as the style's own
// values. They are a copy of that moment: a later change of a base colour needs another call.
void Style::deriveHoverColors(int factor) {
  set_hoverColor0(color0().lighter(factor));
  set_hoverColor1(color1().lighter(factor));
  set_hoverFrameColor(frameColor().lighter(factor));
}

Styles::Styles(QObject* parent) : QObject(parent) { initDefaultStyles(); }

namespace {

// Decides which columns of a row are applied: Plain takes its hover colours from the table,
// Derived computes them, and Trailwise takes them but leaves the hover frame colour unset.
enum class Kind { Plain, Derived, Trailwise };

// One row of the table in initDefaultStyles. An invalid colour marks a column that the row does
// not use.
struct BuiltIn {
  const char* name;
  Kind kind;
  QColor color0, color1, frame, hover0, hover1, hoverFrame, text;
  int font; // 0 = A, 1 = B, 2 = C
  int outline; // -1 unset, 0 false, 1 true
  QColor outlineColor;
};

// Accepts #RRGGBB and #AARRGGBB with alpha first, so #80ffffff is white at about half opacity.
QColor c(const char* name) { return QColor(QLatin1String(name)); }

} // namespace

void Styles::initDefaultStyles() {
  QFont a(QStringLiteral("Tahoma"));
  a.setWeight(75);
  a.setPointSize(10);
  QFont b = a;
  b.setWeight(50);
  QFont cFont(QStringLiteral("PT Sans"));
  cFont.setWeight(75);
  cFont.setPointSize(11);
  // The order is the meaning of BuiltIn::font. The second font is a copy of the first with normal
  // instead of bold weight.
  const QFont fonts[] = {a, b, cFont};

  const QColor lb = c("#0082c8");
  const QColor none;
  const BuiltIn table[] = {
      {"blue", Kind::Plain, c("#005994"), c("#003d66"), c("#000000"), c("#00a3fb"), c("#00a3fb"), c("#003d66"),
       c("#ffffff"), 0, -1, none},
      {"green", Kind::Plain, c("#00f000"), c("#00f000"), c("#00f000"), c("#00ff00"), c("#00ff00"), c("#00ff00"),
       c("#ffffff"), 0, -1, none},
      {"lightBlue", Kind::Plain, lb.lighter(110), lb.darker(110), c("#003d66"), lb.lighter(150), lb.lighter(120),
       c("#003d66").lighter(150), c("#ffffff"), 0, -1, none},
      {"red", Kind::Plain, c("#f00000"), c("#f00000"), c("#f00000"), c("#ff0000"), c("#ff0000"), c("#ff0000"),
       c("#ffffff"), 0, -1, none},
      {"snow", Kind::Plain, c("#ffffff"), c("#d9e2ec"), c("#96abc0"), c("#ffffff"), c("#ffffff"), c("#96abc0"),
       c("#003d66"), 0, -1, none},
      {"veryLightBlue", Kind::Plain, c("#96abc0"), c("#96abc0"), c("#96abc0"), c("#0082c8"), c("#0082c8"),
       c("#0082c8"), c("#ffffff"), 0, -1, none},
      {"overlay", Kind::Plain, c("#80ffffff"), c("#80ffffff"), c("#80000000"), c("#80ffffff"), c("#80ffffff"),
       c("#80000000"), c("#ffffff"), 2, 1, c("#000000")},
      {"text_darkBlue_bold", Kind::Plain, c("#ffffff"), c("#ffffff"), c("#ffffff"), c("#ffffff"), c("#ffffff"),
       c("#ffffff"), c("#005994"), 0, 0, none},
      {"text_darkBlue_narrow", Kind::Plain, c("#ffffff"), c("#ffffff"), c("#ffffff"), c("#ffffff"), c("#ffffff"),
       c("#ffffff"), c("#005994"), 1, 0, none},
      {"category_activity", Kind::Derived, c("#cd3c38"), c("#9d2e2b"), c("#000000"), none, none, none, c("#ffffff"),
       2, 0, none},
      {"category_lodging", Kind::Derived, c("#9cc647"), c("#789736"), c("#000000"), none, none, none, c("#ffffff"), 2,
       0, none},
      {"category_info", Kind::Derived, c("#ff8f27"), c("#cd6e1e"), c("#000000"), none, none, none, c("#ffffff"), 2, 0,
       none},
      {"category_search", Kind::Derived, c("#35b2d5"), c("#2889a2"), c("#000000"), none, none, none, c("#ffffff"), 2,
       0, none},
      {"category_mytours", Kind::Derived, c("#3b7cca"), c("#2d5e9a"), c("#000000"), none, none, none, c("#ffffff"), 2,
       0, none},
      {"category_regions", Kind::Derived, c("#3b7cca"), c("#224262"), c("#000000"), none, none, none, c("#ffffff"), 2,
       0, none},
      {"category_inactive", Kind::Derived, c("#8396a7"), c("#47525d"), c("#000000"), none, none, none, c("#ffffff"),
       2, 0, none},
      {"category_orange", Kind::Derived, c("#ff9e5e"), c("#e16222"), c("#000000"), none, none, none, c("#ffffff"), 2,
       0, none},
      {"category_blue", Kind::Derived, c("#005d91"), c("#002f53"), c("#000000"), none, none, none, c("#ffffff"), 2, 0,
       none},
      {"category_red", Kind::Derived, c("#ad3232"), c("#7a0000"), c("#000000"), none, none, none, c("#ffffff"), 2, 0,
       none},
      {"category_green", Kind::Derived, c("#afc83a"), c("#96ae21"), c("#000000"), none, none, none, c("#434f29"), 2,
       0, none},
      {"trailwise_blue", Kind::Trailwise, c("#00a3fb"), c("#00a3fb"), c("#000000"), c("#2fb6ff"), c("#2fb6ff"), none,
       c("#ffffff"), 2, 0, none},
      {"trailwise_gray", Kind::Trailwise, c("#A5A5A5"), c("#A5A5A5"), c("#000000"), c("#50C8DC"), c("#50C8DC"), none,
       c("#ffffff"), 2, 0, none},
      {"altiplex", Kind::Derived, c("#3b7cca"), c("#2d5e9a"), c("#000000"), none, none, none, c("#ffffff"), 2, 0,
       none},
  };

  for (const BuiltIn& row : table) {
    // On a repeated call this finds the existing object, so pointers already held by QML stay
    // valid and see the new values.
    Style* style = createOrGet(QLatin1String(row.name));
    switch (row.kind) {
    case Kind::Plain:
      style->set_color0(row.color0);
      style->set_color1(row.color1);
      style->set_frameColor(row.frame);
      style->set_hoverColor0(row.hover0);
      style->set_hoverColor1(row.hover1);
      style->set_hoverFrameColor(row.hoverFrame);
      style->set_textColor(row.text);
      style->set_font(fonts[row.font]);
      // With -1 the setter is not called, so the outline stays unset and reads as false when no
      // parent supplies it.
      if (row.outline >= 0)
        style->set_textOutline(row.outline == 1);
      if (row.outlineColor.isValid())
        style->set_textOutlineColor(row.outlineColor);
      break;
    case Kind::Derived:
      style->set_color0(row.color0);
      style->set_color1(row.color1);
      style->set_frameColor(row.frame);
      style->set_textColor(row.text);
      style->set_font(fonts[row.font]);
      style->set_textOutline(row.outline == 1);
      // Must follow the base colours, since it reads them. 120 means 20 percent brighter: the
      // strongest channel of #3b7cca goes from 202 to about 242. The black frames of these rows
      // stay black, as zero brightness scales to zero.
      style->deriveHoverColors(120);
      break;
    case Kind::Trailwise:
      style->set_color0(row.color0);
      style->set_color1(row.color1);
      style->set_frameColor(row.frame);
      style->set_textColor(row.text);
      style->set_hoverColor0(row.hover0);
      style->set_hoverColor1(row.hover1);
      style->set_font(fonts[row.font]);
      style->set_textOutline(row.outline == 1);
      break;
    }
  }
  // Looked up after the loop, when "blue" exists; before that an unknown name would yield the null
  // default.
  m_defaultStyle = namedStyle(QStringLiteral("blue"));
  emit stylesChanged();
}

Style* Styles::namedStyle(const QString& name) const {
  const auto it = m_styles.constFind(name);
  return it == m_styles.constEnd() ? m_defaultStyle : it.value();
}

Style* Styles::createOrGet(const QString& name) {
  auto it = m_styles.find(name);
  if (it != m_styles.end())
    return it.value();
  // The registry owns the style as its QObject parent. No style parent is set, so a new style
  // inherits nothing until setStyleParent is called.
  Style* style = new Style(this);
  m_styles.insert(name, style);
  return style;
}

void Styles::addToContext(QQmlContext* context, const QString& name) {
  auto* map = new QQmlPropertyMap(this);
  // The map holds pointers: later changes to these styles are visible in QML, but styles created
  // afterwards are missing until the next call.
  for (auto it = m_styles.constBegin(); it != m_styles.constEnd(); ++it)
    map->insert(it.key(), QVariant::fromValue(it.value()));
  // Inserted last, so it replaces a style that happens to be named "defaultStyle".
  map->insert(QStringLiteral("defaultStyle"), QVariant::fromValue(m_defaultStyle));
  // The context does not take ownership; the map lives as long as this registry, which must
  // therefore outlive its use in QML.
  context->setContextProperty(name, map);
}

} // namespace qmlbridge
