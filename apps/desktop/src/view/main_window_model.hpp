#pragma once
// The main window's header, sources sidebar, preview heading, status strip and terms overlay
// as QML reads them. Everything is worked out again whenever the main view changes; the clicks
// go back to the main view with the value that was shown.

#include <QObject>
#include <QVariantMap>

#include "view/source_list_model.hpp"

namespace veilcaster::view {

class MainView;

class MainWindowModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(veilcaster::view::SourceListModel* sources READ sources CONSTANT)
  // title, tabs [{value, text, selected}], refreshColour, emptyText (empty: nothing shown)
  Q_PROPERTY(QVariantMap sidebar READ sidebar NOTIFY changed)
  // label, name, info
  Q_PROPERTY(QVariantMap previewHeading READ preview_heading NOTIFY changed)
  // title, hint, icon, accent, badge, buttons [...], pills [{label, value, colour}]
  Q_PROPERTY(QVariantMap strip READ strip NOTIFY changed)
  // shown, heading, warnings, consent, termsLabel, termsUrl, privacyLabel, privacyUrl, quit, accept
  Q_PROPERTY(QVariantMap terms READ terms NOTIFY changed)
  // shown, text, background, hoverBackground, colour, clickable
  Q_PROPERTY(QVariantMap updateBadge READ update_badge NOTIFY changed)

 public:
  explicit MainWindowModel(MainView& view);

  SourceListModel* sources() const { return sources_; }
  QVariantMap sidebar() const { return sidebar_; }
  QVariantMap preview_heading() const { return preview_heading_; }
  QVariantMap strip() const { return strip_; }
  QVariantMap terms() const { return terms_; }
  QVariantMap update_badge() const { return update_badge_; }

  // A click on the row at `row` of the list as it was drawn.
  Q_INVOKABLE void pickSource(int row);
  Q_INVOKABLE void selectTab(int tab);
  Q_INVOKABLE void refreshSources();
  Q_INVOKABLE void acceptTerms();
  Q_INVOKABLE void toggleProtection(bool shown);
  Q_INVOKABLE void toggleBlackout(bool shown);
  Q_INVOKABLE void dumpDelay();
  // Acts only while an update is offered.
  Q_INVOKABLE void installUpdate();

 signals:
  void changed();

 private:
  void update();

  MainView& view_;
  SourceListModel* sources_ = nullptr;  // a child of this object
  QVariantMap sidebar_;
  QVariantMap preview_heading_;
  QVariantMap strip_;
  QVariantMap terms_;
  QVariantMap update_badge_;
};

}  // namespace veilcaster::view
