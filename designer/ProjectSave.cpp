/*
 * Sends a designer model's project to the remote service in a fixed order and records what each
 * request achieved. Run resets its counters and flags, then stores the project's settings first
 * and stops if they fail, because every later request carries the project id. It then stores the
 * controls with any new pictures and then the screens. Replaced pictures are deleted only when no
 * request reported a problem. Ids the service returns go straight into the shared Kelvora model,
 * and a creation that got no reply is remembered there and settled at the next save.
 */
#include "designer/ProjectSave.h"

#include "designer/Kelvora.h"
#include "model/KVScreen.h"
#include "model/PictureCodec.h"

#include <QImage>

namespace {

// Marks a picture-file control that names no stored picture: such an id is never queued for
// deletion and never accepted as an upload's result.
const QString kNoPicture = QStringLiteral("0");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

ProjectSave::ProjectSave(Kelvora &model)
    : mModel(model)
{
}

bool ProjectSave::Run(const QString &name)
{
    // Everything is reset so one ProjectSave can run again after a failure and report on that
    // attempt alone.
    mProblems.clear();
    mProjectStored = false;
    mOutcomeUnknown = false;
    mControlsStored = mPicturesStored = mScreensStored = 0;
    mDeletedControlsRemoved = false;
    if (!SaveProject(name))
        return false;
    mProjectStored = true;
    const bool controlsStored = SaveControls();
    SaveScreens();
    // Screens are sent even after a control failed. A failed picture upload adds a problem without
    // failing SaveControls, so it too stops the picture deletion here.
    if (!controlsStored || !mProblems.isEmpty())
        return false;
    DeleteDroppedPictures();
    return true;
}

QStringList ProjectSave::StoredParts() const
{
    if (!mProjectStored)
        return {};
    QStringList parts{QStringLiteral("the project's name, position, size and colour")};
    // Counts are set against the model's current list sizes: with five controls and two failed
    // SetControl requests this reads "controls: 3 of 5".
    parts << QStringLiteral("controls: %1 of %2").arg(mControlsStored).arg(mModel.liste.size());
    if (mPicturesStored > 0)
        parts << QStringLiteral("new pictures: %1").arg(mPicturesStored);
    parts << QStringLiteral("screens: %1 of %2").arg(mScreensStored).arg(mModel.screen.size());
    if (mDeletedControlsRemoved)
        parts << QStringLiteral("the controls deleted in the designer are removed");
    return parts;
}

std::optional<QHash<qint64, QString>> ProjectSave::UserProjects(quint64 userid, JSONApi *failure)
{
    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("userid"), qint64(userid));
    const JSONApi reply = api.Get(QStringLiteral("ListProject"), fields);
    if (reply.IsFailure()) {
        if (failure)
            *failure = reply;
        return std::nullopt;
    }
    QHash<qint64, QString> projects;
    // The reply numbers its items "0", "1", … up to count. A repeated id keeps the last name read.
    const qint64 count = reply.ValInt(QStringLiteral("count"));
    for (qint64 i = 0; i < count; ++i) {
        const QJsonValue item = reply.Value(QString::number(i));
        if (!item.isObject())
            break; // fewer items than the count: what came
        const JSONApi project(item.toObject());
        projects.insert(project.ValInt(QStringLiteral("id")), project.ValString(QStringLiteral("name")));
    }
    return projects;
}

bool ProjectSave::FindUnknownCreation()
{
    // Without the list taken when the designer opened, no project can be
    // told apart from one the user had before: creating it again is then
    // the only safe course (a duplicate, not an overwritten project).
    if (mModel.projects_before) {
        JSONApi failure;
        const auto projects = UserProjects(mModel.userid, &failure);
        if (!projects) {
            mOutcomeUnknown = true;
            Problem(QStringLiteral("Whether the service stored the project could not be checked"), failure);
            return false;
        }
        // Only a project with the remembered name whose id was absent from the opening list
        // counts. Zero or two such matches leave id_project at 0, so the save creates the project
        // anew.
        QList<qint64> found;
        for (auto it = projects->cbegin(); it != projects->cend(); ++it)
            if (it.value() == mModel.creation_name && !mModel.projects_before->contains(it.key()))
                found << it.key();
        if (found.size() == 1)
            TakeProjectId(found.first());
    }
    // Cleared once the list was read, whether or not an id was found; SaveProject then creates the
    // project if id_project is still 0.
    mModel.creation_unknown = false;
    return true;
}

void ProjectSave::TakeProjectId(qint64 id)
{
    mModel.id_project = id;
    mModel.ClaimProject(id);
    // Screens linked while the project had no id yet join it now.
    for (const KVScreenRef &screen : std::as_const(mModel.screens_to_link))
        screen->project = id;
    // Emptied so a later TakeProjectId does not move these screens again.
    mModel.screens_to_link.clear();
}

bool ProjectSave::SaveProject(const QString &name)
{
    // Runs only for a project without an id whose earlier creation got no reply. If the project
    // list cannot be fetched, nothing at all is sent.
    if (mModel.id_project == 0 && mModel.creation_unknown && !FindUnknownCreation())
        return false;
    // Decided after FindUnknownCreation, so an id found there turns this request into an update.
    const bool isNew = mModel.id_project == 0;
    RemoteApi api;
    RemoteApi::Fields fields;
    if (!name.isEmpty())
        fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("top"), mModel.top);
    fields.insert(QStringLiteral("left"), mModel.left);
    fields.insert(QStringLiteral("width"), mModel.width);
    fields.insert(QStringLiteral("height"), mModel.height);
    fields.insert(QStringLiteral("backcolor"), mModel.backcolor);
    // A new project is sent with the owning user's id, an existing one with its own id.
    if (isNew)
        fields.insert(QStringLiteral("client"), qint64(mModel.userid));
    else
        fields.insert(QStringLiteral("id"), mModel.id_project);

    const JSONApi reply = api.Get(QStringLiteral("SetProject"), fields);
    if (reply.IsFailure()) {
        // Only a creation with an unknown outcome is remembered; a failed update can simply be
        // sent again.
        if (isNew && api.LastOutcomeUnknown()) {
            mOutcomeUnknown = true;
            mModel.creation_unknown = true;
            // Kept so the next save can look for a new project of this name.
            mModel.creation_name = name;
            Problem(QStringLiteral("No reply came to the request that creates the project"), reply);
        } else {
            Problem(QStringLiteral("The project could not be stored"), reply);
        }
        return false;
    }
    if (!isNew)
        return true;

    const qint64 id = reply.ValInt(QStringLiteral("id"));
    // A missing or non-positive id counts as a failed save. mProjectStored then stays false, so
    // StoredParts reports nothing.
    if (id <= 0) {
        mProblems << QStringLiteral("The service did not return an id for the new project.");
        return false;
    }
    TakeProjectId(id);
    return true;
}

bool ProjectSave::SaveControls()
{
    bool allStored = true;
    // Holds the fields of the last control sent, which are reused for DeleteAllControl.
    RemoteApi::Fields last;
    for (const KVControlRef &control : std::as_const(mModel.liste)) {
        // A picture-file control's picture is uploaded first; the picture it
        // replaces goes only after a complete save, when no stored control
        // can name it any more.
        if (!control->image.isNull()
            && control->type.compare(QLatin1String("picturefile"), Qt::CaseInsensitive) == 0) {
            // An empty value becomes the no-picture marker, so the check below does not queue
            // anything for deletion.
            if (control->value.isEmpty())
                control->value = kNoPicture;
            const QString data = PictureData(control->image);
            RemoteApi api;
            RemoteApi::Fields fields;
            fields.insert(QStringLiteral("data"), data);
            // An image that could not be encoded gives a failure reply without a request and is
            // reported like a failed upload.
            const JSONApi reply = data.isEmpty() ? JSONApi::Failure(QStringLiteral("the picture could not be encoded"))
                                                 : api.Get(QStringLiteral("SetPicture"), fields);
            const QString id = reply.ValString(QStringLiteral("id"));
            if (reply.IsSuccess() && !id.isEmpty() && id != kNoPicture) {
                // The replaced picture is only queued; DeleteDroppedPictures removes it once no
                // stored control can still name it.
                if (control->value != kNoPicture)
                    mModel.dropped_pictures.append(control->value);
                control->value = id;
                ++mPicturesStored;
            } else {
                // The control keeps its old value and is still sent below with its previous
                // picture.
                Problem(QStringLiteral("The picture of the control %1 could not be stored").arg(quoted(control->name)),
                        reply);
            }
        }

        RemoteApi api;
        last = ControlFields(*control, mModel.id_project);
        const JSONApi reply = api.Get(QStringLiteral("SetControl"), last);
        if (reply.IsFailure()) {
            allStored = false;
            Problem(QStringLiteral("The control %1 could not be stored").arg(quoted(control->name)), reply);
            // A failed control keeps its id, so the next save sends it the same way again.
            continue;
        }
        ++mControlsStored;
        // A new control keeps the id it was stored under: saving again
        // updates it rather than storing a copy.
        const qint64 id = reply.ValInt(QStringLiteral("id"));
        // A reply without a positive id leaves the control's id as it was.
        if (id > 0)
            control->id = id;
    }

    // Only when every control is stored may the service drop the controls
    // that were deleted in the designer.
    if (!allStored)
        return false;
    RemoteApi api;
    // The request carries the last control's fields plus the project id. With an empty control
    // list it carries only the project id.
    last.insert(QStringLiteral("project"), mModel.id_project);
    const JSONApi reply = api.Get(QStringLiteral("DeleteAllControl"), last);
    if (reply.IsFailure()) {
        Problem(QStringLiteral("The deleted controls could not be removed"), reply);
        return false;
    }
    mDeletedControlsRemoved = true;
    return true;
}

void ProjectSave::SaveScreens()
{
    // screen->project may have been set only just now by TakeProjectId.
    for (const KVScreenRef &screen : std::as_const(mModel.screen)) {
        RemoteApi api;
        RemoteApi::Fields fields;
        fields.insert(QStringLiteral("id"), screen->id);
        fields.insert(QStringLiteral("project"), screen->project);
        fields.insert(QStringLiteral("name"), screen->name);
        fields.insert(QStringLiteral("update"), 1);
        fields.insert(QStringLiteral("uniquekey"), screen->uniquekey);
        const JSONApi reply = api.Get(QStringLiteral("SetScreen"), fields);
        // A failure does not stop the loop; each failing screen adds its own problem.
        if (reply.IsFailure())
            Problem(QStringLiteral("The screen %1 could not be stored").arg(quoted(screen->uniquekey)), reply);
        else
            ++mScreensStored;
    }
}

void ProjectSave::DeleteDroppedPictures()
{
    // After a complete save the stored controls are exactly those of the
    // list, each naming its current picture: any other picture of the list
    // is named by nothing stored.
    QStringList named;
    // Reached only after a complete save, so the values collected here are exactly the pictures
    // stored controls name.
    for (const KVControlRef &control : std::as_const(mModel.liste))
        if (control->type.compare(QLatin1String("picturefile"), Qt::CaseInsensitive) == 0)
            named << control->value;
    QStringList deleted;
    for (const QString &id : std::as_const(mModel.dropped_pictures)) {
        // Example: queued "7", "7", "0" with no control naming "7": the first "7" is deleted, the
        // second is skipped as already deleted, and "0" is skipped as the marker.
        if (id.isEmpty() || id == kNoPicture || named.contains(id) || deleted.contains(id))
            continue;
        DeletePicture(id);
        deleted << id;
    }
    // Ids skipped because a control still names them are dropped from the queue too.
    mModel.dropped_pictures.clear();
}

void ProjectSave::DeletePicture(const QString &id)
{
    // A picture left behind takes only space: the reply is not needed.
    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("id"), id);
    // A failed deletion is not reported, and its id is already gone from the queue.
    api.Get(QStringLiteral("DeletePicture"), fields);
}

void ProjectSave::Problem(const QString &what, const JSONApi &reply)
{
    // Example: "The project could not be stored (error: timeout)." with a reason, or "The project
    // could not be stored." without one.
    const QString reason = reply.ErrorText();
    if (reason.isEmpty())
        mProblems << what + QLatin1Char('.');
    else
        mProblems << QStringLiteral("%1 (error: %2).").arg(what, reason);
}

RemoteApi::Fields ProjectSave::ControlFields(const KVControl &c, qint64 project)
{
    RemoteApi::Fields f;
    f.insert(QStringLiteral("id"), c.id);
    // The project id comes from the caller rather than from the control, so a control saved before
    // its project had an id is linked to the id just received.
    f.insert(QStringLiteral("project"), project);
    f.insert(QStringLiteral("name"), c.name);
    f.insert(QStringLiteral("type"), c.type);
    f.insert(QStringLiteral("value"), c.value);
    f.insert(QStringLiteral("prefix"), c.prefix);
    f.insert(QStringLiteral("sufix"), c.sufix);
    f.insert(QStringLiteral("top"), c.top);
    f.insert(QStringLiteral("left"), c.left);
    f.insert(QStringLiteral("width"), c.width);
    f.insert(QStringLiteral("height"), c.height);
    f.insert(QStringLiteral("fontname"), c.fontname);
    f.insert(QStringLiteral("fontsize"), c.fontsize);
    f.insert(QStringLiteral("fontbold"), c.fontbold);
    f.insert(QStringLiteral("fontunderline"), c.fontunderline);
    f.insert(QStringLiteral("fontitalic"), c.fontitalic);
    f.insert(QStringLiteral("fontalign"), c.fontalign);
    f.insert(QStringLiteral("fontcolor"), c.fontcolor);
    f.insert(QStringLiteral("datetime_visible"), c.datetime_visible);
    f.insert(QStringLiteral("datetime_day"), c.datetime_day);
    f.insert(QStringLiteral("datetime_timestart"), c.datetime_timestart);
    f.insert(QStringLiteral("datetime_timestop"), c.datetime_timestop);
    f.insert(QStringLiteral("resize"), c.resize);
    f.insert(QStringLiteral("autorefresh"), c.autorefresh);
    f.insert(QStringLiteral("delay"), c.delay);
    f.insert(QStringLiteral("param"), c.param);
    f.insert(QStringLiteral("username"), c.username);
    f.insert(QStringLiteral("password"), c.password);
    f.insert(QStringLiteral("enabled"), c.enabled);
    f.insert(QStringLiteral("visible"), c.visible);
    return f;
}

QString ProjectSave::PictureData(const QImage &image)
{
    // Hex encoding doubles the size: n JPEG bytes become 2n characters. An empty encoding yields
    // an empty string, which SaveControls treats as a failed encoding.
    return QString::fromLatin1(PictureCodec::Jpeg(image).toHex());
}
