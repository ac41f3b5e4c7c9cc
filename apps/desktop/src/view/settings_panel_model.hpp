#pragma once
// The settings panel as QML reads it, and its clicks. Worked out again whenever the main view
// changes; every click comes back with the value its control showed.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace veilcaster::view {

class MainView;

class SettingsPanelModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QVariantMap output READ output NOTIFY changed)
  Q_PROPERTY(QVariantMap detection READ detection NOTIFY changed)
  Q_PROPERTY(QVariantMap personalInfo READ personal_info NOTIFY changed)
  Q_PROPERTY(QVariantMap censor READ censor NOTIFY changed)
  Q_PROPERTY(QVariantMap categories READ categories NOTIFY changed)
  // One per slider kind, in kind order.
  Q_PROPERTY(QVariantList sliders READ sliders NOTIFY changed)

 public:
  explicit SettingsPanelModel(MainView& view);

  QString title() const { return title_; }
  QVariantMap output() const { return output_; }
  QVariantMap detection() const { return detection_; }
  QVariantMap personal_info() const { return personal_info_; }
  QVariantMap censor() const { return censor_; }
  QVariantMap categories() const { return categories_; }
  QVariantList sliders() const { return sliders_; }

  // A switch of the panel by its element id; the setting becomes the opposite of `shown`.
  Q_INVOKABLE void toggle(const QString& id, bool shown);
  // An option of the group "res", "fps", "model", "style" or "scope".
  Q_INVOKABLE void selectOption(const QString& group, int value);
  // A colour swatch: 0xRRGGBB of the colour it showed.
  Q_INVOKABLE void pickColour(int rgb);
  // A category switch: the label's value and whether the switch showed on.
  Q_INVOKABLE void toggleLabel(int label, bool shown);
  Q_INVOKABLE void toggleOutputWindow();
  Q_INVOKABLE void installCamera();
  Q_INVOKABLE void pickImage();
  Q_INVOKABLE void removeImage();
  // The watched-term input, its Add button and a term chip's remove button.
  Q_INVOKABLE void clickTermInput();
  Q_INVOKABLE void clickTermAdd();
  Q_INVOKABLE void removeTerm(int index);
  // A slider track: its bounds in window pixels after each layout, and a left press on it.
  Q_INVOKABLE void setSliderBounds(int kind, double x, double y, double width, double height);
  Q_INVOKABLE void pressSlider(int kind, double pointer_x);

 signals:
  void changed();

 private:
  void update();

  MainView& view_;
  QString title_;
  QVariantMap output_;
  QVariantMap detection_;
  QVariantMap personal_info_;
  QVariantMap censor_;
  QVariantMap categories_;
  QVariantList sliders_;
};

}  // namespace veilcaster::view
