#pragma once
// The theme settings page: navigation and button colours, the background image (from a
// file or the camera) and a preview. Every change is applied at once and stored.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QVBoxLayout;
class QScrollArea;
class QLabel;
class QToolButton;
class ThemeProvider;

enum class ImageSource { gallery, camera };

// Asks the user for one image. Completes with its path, an empty text when the user
// cancels; throws std::runtime_error (with the reason) when no image can be taken.
class APP_EXPORT ImagePicker {
public:
    virtual ~ImagePicker() = default;
    virtual QCoro::Task<QString> pickImage(ImageSource source, QWidget* context) = 0;
};

// The desktop's picker: a file dialog for the gallery, the first camera for the camera.
class APP_EXPORT DesktopImagePicker : public ImagePicker {
public:
    QCoro::Task<QString> pickImage(ImageSource source, QWidget* context) override;
};

class APP_EXPORT ThemeSettingsPage : public QWidget {
    Q_OBJECT
public:
    // Without a provider, the application's one theme provider.
    explicit ThemeSettingsPage(ThemeProvider* provider = nullptr, QWidget* parent = nullptr);
    ~ThemeSettingsPage() override;

    void setImagePicker(std::unique_ptr<ImagePicker> picker);

    // The page's controls, for the tests and the screenshot tools.
    QWidget* navigationSwatch() const { return _navigationSwatch; }
    QWidget* buttonSwatch() const { return _buttonSwatch; }
    QWidget* titleBar() const { return _titleBar; }

    // The actions behind the controls.
    QCoro::Task<> reset();
    // Opens the colour dialog for the navigation (true) or button colour.
    QCoro::Task<> chooseColor(bool navigation);
    QCoro::Task<> pickBackground(ImageSource source);
    void toggleBackground(bool enabled);
    void clearBackground();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _scheduleRebuild();
    void _rebuild();
    QWidget* _card(const QString& title, QWidget* body);
    QWidget* _colorCard(const QString& title, const QColor& color, bool navigation, QWidget** swatch);
    QWidget* _backgroundCard();
    QWidget* _previewCard();

    QPointer<ThemeProvider> _provider;
    std::unique_ptr<ImagePicker> _imagePicker;
    QWidget* _titleBar = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _resetButton = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _navigationSwatch = nullptr;
    QWidget* _buttonSwatch = nullptr;
    bool _rebuildPending = false;
};
