#pragma once
// The base of the bridge objects a viewer creates over the engine services.
// It ties the object to its viewer for life, hands out the viewer's current
// engine and turns the viewer's signals into three hooks:
//   onAttach()         the dataset became ready: services may be reached now;
//   onDetach()         the dataset went (or never became ready); the viewer
//                      has already dropped the engine, so only let go here;
//   onLanguageChange() the interface language changed.
// Every signal runs its hook again; there is no attached flag here.
//
// Threads: the GUI thread only.

#include <QObject>

class KorvaneApplication;

namespace qmlbridge {

class BridgeViewer;

class SubsystemInterface : public QObject {
  Q_OBJECT
public:
  SubsystemInterface(BridgeViewer* viewer, QObject* parent);

  BridgeViewer* getViewer() const { return m_viewer; }
  // Also true while the engine still starts: its accessors block until it
  // has, so reach services from onAttach() or later.
  bool hasKorvaneApplication() const;
  KorvaneApplication* getKorvaneApplication() const;

protected:
  virtual void onAttach();
  virtual void onDetach();
  virtual void onLanguageChange();

protected slots:
  void updateAttachmentState();
  void updateLanguageState();

private:
  BridgeViewer* const m_viewer;
};

} // namespace qmlbridge
