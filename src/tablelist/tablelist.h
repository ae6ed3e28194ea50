// The main window, QTableViewPanel, and the state of the running search.
#pragma once

#include <QDesktopServices>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "app_exit.h"
#include "deferred_tasks.h"
#include "getdata/product_row.h"
#include "poster_dialog.h"
#include "poster_thread.h"
#include "search_threads.h"

class QAction;
class QKeyEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStandardItemModel;
class QTableView;
class QTimer;
class QCloseEvent;
class QMouseEvent;

// State of the latest search cycle. It lives outside the panel and only the GUI thread touches it.
namespace tablelist {
extern QString search_text;                // keyword of the latest cycle, as typed
extern long long pagecount;                // page number of the latest cycle
extern const long long pagenum;            // products asked of each platform per cycle
extern getdata::ProductList list_all_thr;  // rows of the running cycle, in order of arrival
extern int progress_value;                 // 20 times the reports received in the running cycle
extern int failed_reports;                 // reports of the running cycle whose platform failed outright
extern QString first_failure;              // the reason the first of them gave, in order of arrival

// Back to the state at program start; for tests that run several panels in one process.
void reset_state();

// Hands a PNG file to the desktop's default image viewer; false when that cannot be done.
bool show_in_image_viewer(const QString& png_path);

// Whether a drag of the window by its background goes through the window system (QWindow::startSystemMove)
// on the Qt platform of this name: on Wayland, where the compositor ignores move() on a top-level window.
bool moves_through_window_system(const QString& platform_name);

// A number in a cell as the table shows it: as the share text and the command line write it, whatever the
// locale. No value for anything else, which Qt shows as it is.
std::optional<QString> number_text(const QVariant& value);
}  // namespace tablelist

class QTableViewPanel : public QWidget {
    Q_OBJECT

  public:
    explicit QTableViewPanel(const getdata::ProductList& users_data);
    ~QTableViewPanel() override;

    // Ways out that tests replace: ending the process, showing a QR image file in a viewer, opening a web
    // address in the desktop's browser, and asking where a poster goes (an empty path: nowhere).
    std::function<void(int)> exit_process = &tablelist::end_process;
    std::function<bool(const QString& png_path)> open_image = &tablelist::show_in_image_viewer;
    std::function<bool(const QUrl& url)> open_browser = &QDesktopServices::openUrl;
    std::function<QString(const QString& suggested)> ask_poster_path = [this](const QString& suggested) {
        return tablelist::choose_poster_file(this, suggested);
    };

    // Members that the search cycle and the result actions read and write.
    int users_num = 0;
    int user_info_num = 0;

    QStandardItemModel* model = nullptr;
    QStringList column_name;
    QTableView* table_view = nullptr;

    QLineEdit* search_text = nullptr;
    QPushButton* search_button = nullptr;
    QPushButton* search_button_more = nullptr;
    QPushButton* create_qrc_button = nullptr;
    QPushButton* about_button = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* copy_tips1 = nullptr;
    QLabel* copy_tips2 = nullptr;
    QLabel* label_users_num = nullptr;
    QLabel* pic_label = nullptr;
    QPushButton* mini_win = nullptr;
    QPushButton* max_win = nullptr;
    QPushButton* btn_close = nullptr;

    // The row menu and the timer that holds a right-button click back until it cannot become a double-click.
    QMenu* row_menu = nullptr;
    QAction* open_link_action = nullptr;
    QAction* copy_link_action = nullptr;
    QAction* copy_share_action = nullptr;
    QAction* qrc_action = nullptr;
    QAction* poster_action = nullptr;
    QTimer* menu_timer = nullptr;
    QPoint menu_pos;  // where the menu opens, in global coordinates

    QHBoxLayout* qh_layout = nullptr;
    QSplitter* splitter = nullptr;
    QSplitter* splitter1 = nullptr;
    QSplitter* splitter2 = nullptr;
    QSplitter* splitter3 = nullptr;

    // The latest worker of each platform and the latest deferred tasks. Each member bears its class's name.
    ::Search_Thread_jd* Search_Thread_jd = nullptr;
    ::Search_Thread_pdd* Search_Thread_pdd = nullptr;
    ::Search_Thread_tb* Search_Thread_tb = nullptr;
    ::Search_Thread_vip* Search_Thread_vip = nullptr;
    ::Search_Thread_douyin* Search_Thread_douyin = nullptr;
    ::Copy_Thread_1* Copy_Thread_1 = nullptr;
    ::Qrc_Thread_1* Qrc_Thread_1 = nullptr;
    ::Poster_Thread_1* Poster_Thread_1 = nullptr;

    // Drag of the window by its background: by the window system, or by following the pointer with move().
    bool system_move = false;
    bool _isTracking = false;
    std::optional<QPoint> _startPos;
    std::optional<QPoint> _endPos;

  public slots:
    // Search cycle.
    void click_search();
    void click_next();
    void data_all_get(const tablelist::PlatformReport& report);
    void prepare_http();
    // Result actions.
    void get_cell_tip();
    void open_item_pic();
    void thread_copy();
    void get_table_item();
    void thread_qrc();
    void create_qrcode();
    // The row menu and its items.
    void show_row_menu();
    void open_purchase_link();
    void copy_purchase_link();
    void copy_share_text();
    void save_poster();
    void poster_done(const QString& failure);
    // The keyword box from anywhere in the window, its text selected for typing over.
    void focus_keyword();
    // Window controls.
    void mini_window();
    void max_window();
    void close_window();
    void showDialog();

  public:
    void search_item(const getdata::ProductList& rows);
    void show_warning_message();
    void warnning_empty();
    // Every platform of the cycle failed: the service could not be reached or its answers not read.
    void show_service_failure(const QString& reason);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Construction steps, in the order they run.
    void init_ui();
    void main();
    void set_table_attribute();
    void set_table_column_row();
    void set_table_header();
    void set_table_v();
    void set_table_size();
    void set_table_select();
    void set_table_select_mode();
    void set_table_header_visible();
    void set_table_edit_trigger();
    void show_table_grid();
    void set_table_header_font_color();
    void set_component();
    void qpbar();
    void set_panel_layout();
    void set_row_menu();
    void set_keyboard();
    void set_accessible_names();

    void start_cycle();
    // The purchase link of the current row; empty when there is none (no current cell, no link).
    QString current_link() const;
    // The text to the clipboard, reported in the copy labels.
    void copy_text(const QString& text);
    // The current cell's tooltip, at a point in global coordinates.
    void show_cell_tip(const QPoint& at);
    // Keys on the table's current cell that do what the mouse does on a cell; true when the key was one.
    bool cell_key(const QKeyEvent& key);
    // A fresh result seen from its start: scrolled to the top, its first visible cell current.
    void show_first_cell();
};

// The count label's text for n rows.
QString count_text(int n);
