#pragma once
// The settings panel's lower sections (Hotkeys, Discord, Language, Updates, Legal, Debug) as QML
// reads them, and their clicks; the banners below them are MainView::statusBanners. Worked out
// again whenever the main view changes; every click comes back with the value its control showed.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace veilcaster::view {

class MainView;

class SettingsLowerModel final : public QObject {
  Q_OBJECT
  // title, hint, rows [{action, chipId, label, recording, chipText}]
  Q_PROPERTY(QVariantMap hotkeys READ hotkeys NOTIFY changed)
  // Empty without a Discord application id; else title, row {title, description, on}
  Q_PROPERTY(QVariantMap discord READ discord NOTIFY changed)
  // title, options [{value, text, selected}]
  Q_PROPERTY(QVariantMap language READ language NOTIFY changed)
  // title, auto {title, description, on}, stateLine, lineColour, offersInstall, buttonText
  Q_PROPERTY(QVariantMap updates READ updates NOTIFY changed)
  // title, disclaimer, links [{id, label, url}], footer
  Q_PROPERTY(QVariantMap legal READ legal NOTIFY changed)
  // title, detections/capture {title, description, on}, insights {title, description}, saveText,
  // notice (empty: none), noticeColour
  Q_PROPERTY(QVariantMap debug READ debug NOTIFY changed)

 public:
  explicit SettingsLowerModel(MainView& view);

  QVariantMap hotkeys() const { return hotkeys_; }
  QVariantMap discord() const { return discord_; }
  QVariantMap language() const { return language_; }
  QVariantMap updates() const { return updates_; }
  QVariantMap legal() const { return legal_; }
  QVariantMap debug() const { return debug_; }

  // The switches "discord", "auto-update", "dbg" and "capture-visible"; `shown` is the state
  // the switch showed.
  Q_INVOKABLE void toggle(const QString& id, bool shown);
  // A key chip: records that slot, or stops recording it.
  Q_INVOKABLE void clickHotkey(int action);
  // An option of the group "language".
  Q_INVOKABLE void chooseLanguage(int value);
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void installUpdate();
  Q_INVOKABLE void saveInsights();

 signals:
  void changed();

 private:
  void update();

  MainView& view_;
  QVariantMap hotkeys_;
  QVariantMap discord_;
  QVariantMap language_;
  QVariantMap updates_;
  QVariantMap legal_;
  QVariantMap debug_;
};

}  // namespace veilcaster::view
