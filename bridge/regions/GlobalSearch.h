#pragma once
// Searches places across every region of the dataset, also regions that are
// not active: reads the list of searchable places ("search.xml" of the
// dataset), filters it by the text the user types and offers the matches as
// a list model. Picking a match switches to a region that holds the place,
// then flies to the place's shape and opens it as if clicked.
//
// Threads: the GUI thread only.

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace qmlbridge {

class BridgeViewer;
class DynamicRegion;

class GlobalSearch : public QAbstractListModel {
  Q_OBJECT
  // The viewer item (a BridgeViewer).
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchStringChanged)
  Q_PROPERTY(int maxResults READ maxResults WRITE setMaxResults NOTIFY maxResultsChanged)
public:
  enum Role {
    IndexRole = 0,
    NameRole,
    RegionNameRole,
    HikingRegionRole,
    MtbRegionRole,
    SkiRegionRole,
    DefaultRegionRole
  };

  struct Entry {
    QString id;
    QString searchString;
    std::string normal;
    std::string mtb;
    std::string ski;
  };

  explicit GlobalSearch(QObject* parent = nullptr);

  // The entries of a search list document, in document order; false, and
  // none, when it is not well-formed. Another top element gives none.
  static bool parseSearchList(const QByteArray& content, std::vector<Entry>& entries);

  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);
  QString searchString() const { return m_searchString; }
  void setSearchString(const QString& text);
  int maxResults() const { return m_maxResults; }
  void setMaxResults(int maxResults);

  const std::vector<Entry>& entries() const { return m_entries; }
  const std::vector<Entry>& results() const { return m_results; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

public slots:
  void loadDefaultFile();
  void loadFile(const QString& fileName);
  void flyToResult(int index, qmlbridge::DynamicRegion* region);

signals:
  void viewerChanged();
  void searchStringChanged();
  void maxResultsChanged();

private:
  struct NameMatch {
    bool prefix;
    std::size_t index;
  };
  // Every entry's name case-folded, one after the other, each ended by a
  // separator no name holds, and where each starts (plus the end).
  struct NameIndex {
    static constexpr char16_t kSeparator = u'\0';
    std::u16string text;
    std::vector<std::size_t> starts;
    // The entries whose name holds the query (folded), in entry order.
    std::vector<NameMatch> find(const QString& foldedQuery) const;
  };

  BridgeViewer* bridgeViewer() const;
  DynamicRegion* regionOfSection(const std::string& section) const;
  DynamicRegion* defaultRegion(const Entry& entry) const;
  void recompute();

  QPointer<QObject> m_viewer;
  QString m_searchString;
  std::vector<Entry> m_entries;
  NameIndex m_names;
  std::vector<Entry> m_results;
  int m_maxResults = 50;
};

} // namespace qmlbridge
