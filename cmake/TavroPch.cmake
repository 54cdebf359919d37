# Precompiled headers: the Qt, QCoro and JSON headers that nearly every file includes. Libraries
# share one header set; the test programs reuse one made per test folder (cmake/TavroTest.cmake).
set(TAVRO_PCH_HEADERS
  <QString> <QStringList> <QList> <QHash> <QSet> <QMap> <QObject> <QPointer> <QTimer> <QDebug>
  <QLoggingCategory> <QDateTime> <QUrl> <QByteArray>
  <optional> <functional> <memory> <vector> <algorithm> <stdexcept>
  <nlohmann/json.hpp>)
set(TAVRO_PCH_WIDGET_HEADERS
  <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout> <QFrame> <QPainter>
  <QApplication> <QScrollArea> <QLineEdit> <QDialog> <QCoroTask>)

function(tavro_pch target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  if(ARGN STREQUAL "WIDGETS")
    target_precompile_headers(${target} PRIVATE ${TAVRO_PCH_HEADERS} ${TAVRO_PCH_WIDGET_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${TAVRO_PCH_HEADERS})
  endif()
endfunction()
