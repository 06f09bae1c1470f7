// The busy indicator in both layouts, each animation kind once, and the static picture.
#include "UScreenshots.h"
#include "UdsQtBusyForm.h"

namespace {

// Keeps its operation running until the picture is taken and the window deleted.
class TShotBusyForm : public TdsQtBusyForm {
public:
    // Filled by Busy from StartProgress or StartBusy; as a member it is destroyed together with
    // the form.
    TdsBusyScope Scope;
};

// kind picks the animation and gauge picks the layout. cancel and textStyle go to the start call
// unchanged. percent is used only with the gauge, so Busy(1, true, true, 2, text, 60) shows the
// progress layout at 60.
QWidget* Busy(int kind, bool gauge, bool cancel, int textStyle, const char* text, int percent = 0) {
    auto* form = new TShotBusyForm;
    form->Scope = gauge ? form->StartProgress(nullptr, kind, cancel, textStyle, text)
                        : form->StartBusy(nullptr, kind, cancel, textStyle, text);
    // Only the gauge layout takes a percentage, so the plain busy pictures never call SetProgress
    // and ignore percent.
    if (gauge)
        form->SetProgress(percent);
    return form;
}

// Kind 0 is registered twice, once for each layout. Kinds 1 to 7 appear once each, and only kinds
// 1 and 3 show the cancel button.
TShotRegistrar kind0("BusyForm-Picture", [] { return Busy(0, false, false, 1, "正在保存数据"); });
TShotRegistrar kind0Gauge("BusyForm-Picture-Gauge",
                          [] { return Busy(0, true, false, 2, "正在备份数据库", 35); });
TShotRegistrar kind1("BusyForm-LoadData-Gauge-Cancel",
                     [] { return Busy(1, true, true, 2, "正在读取发票数据", 60); });
TShotRegistrar kind2("BusyForm-Communicate", [] { return Busy(2, false, false, 2, "正在连接服务器"); });
TShotRegistrar kind3("BusyForm-Transfer-Cancel", [] { return Busy(3, false, true, 1, "正在传输数据"); });
TShotRegistrar kind4("BusyForm-CopyFile", [] { return Busy(4, false, false, 2, "正在复制文件"); });
TShotRegistrar kind5("BusyForm-Download", [] { return Busy(5, false, false, 2, "正在下载"); });
TShotRegistrar kind6("BusyForm-Upload", [] { return Busy(6, false, false, 2, "正在上传申报数据"); });
TShotRegistrar kind7("BusyForm-Scan", [] { return Busy(7, false, false, 1, "正在检测税控设备"); });

} // namespace
