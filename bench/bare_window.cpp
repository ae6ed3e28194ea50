// The floor that the program's start-up is measured against: a Qt Widgets window of the main window's size
// holding a table and a button, nothing else. It draws without OpenGL like the program, since otherwise Qt
// loads the whole GL stack and the floor would be higher than the program's own.
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(new QTableView);
    layout->addWidget(new QPushButton(QStringLiteral("Search")));
    window.resize(1280, 768);
    window.show();
    return QApplication::exec();
}
