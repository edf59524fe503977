#pragma once
// The full-screen player's small store: the page's vertical drag offset, plus display
// values that keep their first value for the life of the page.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QWidget>

#include "app_export.h"
#include "models/all_work.h"

class APP_EXPORT MyPlayer : public QObject {
    Q_OBJECT
public:
    explicit MyPlayer(QObject* parent = nullptr);
    ~MyPlayer() override;

    bool showPlayerContent() const { return _showPlayerContent.value(); }
    void setShowPlayerContent(bool value) { _showPlayerContent = value; }
    QBindable<bool> bindableShowPlayerContent() { return &_showPlayerContent; }

    bool cacheing() const { return _cacheing.value(); }
    void setCacheing(bool value) { _cacheing = value; }
    QBindable<bool> bindableCacheing() { return &_cacheing; }

    // Six white icons: play mode, previous, play, next, add picture, snowflake.
    QList<QWidget*> controls() const { return _controls.value(); }
    QBindable<QList<QWidget*>> bindableControls() { return &_controls; }

    // The page's vertical drag offset in logical pixels (downward positive).
    double offsetY() const { return _offsetY.value(); }
    void setOffsetY(double value) { _offsetY = value; }
    QBindable<double> bindableOffsetY() { return &_offsetY; }

    QString songProgress() const { return _songProgress.value(); }
    void setSongProgress(const QString& value) { _songProgress = value; }
    QBindable<QString> bindableSongProgress() { return &_songProgress; }

    // Computed values.
    AllWork currentSong() const { return _currentSong.value(); }
    QString songDuration() const { return _songDuration.value(); }
    double sliderValue() const { return _sliderValue.value(); }

    // "showPlayerContent: true,\ncacheing: false,\n…" in member order.
    QString toString() const;

Q_SIGNALS:
    void offsetYChanged();

private:
    void setControlls();
    QWidget* _getModeWidget();

    AllWork _song;  // the store's own, empty work record
    QProperty<bool> _showPlayerContent{true};
    QProperty<bool> _cacheing{false};
    QProperty<QList<QWidget*>> _controls;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(MyPlayer, double, _offsetY, 0.0, &MyPlayer::offsetYChanged)
    QProperty<QString> _songProgress;
    QProperty<AllWork> _currentSong;
    QProperty<QString> _songDuration;
    QProperty<double> _sliderValue;
    QList<QPointer<QWidget>> _owned;
};
