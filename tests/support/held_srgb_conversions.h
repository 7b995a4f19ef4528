#pragma once

#include <QStringList>
#include <memory>

// Stands in for the host's sRGB channel while it lives, as a slow conversion on a busy machine
// would: each conversion writes its temporary copy beside the photo, as the host does, and answers
// only once released; a release leaves the photo as it was and removes the copy. At its end it
// releases what it still holds and gives the channel back.
class HeldSrgbConversions final
{
public:
    HeldSrgbConversions();
    ~HeldSrgbConversions();
    HeldSrgbConversions(const HeldSrgbConversions &) = delete;
    HeldSrgbConversions &operator=(const HeldSrgbConversions &) = delete;

    // The photos asked for and the temporary copies written for them, in the order asked.
    const QStringList &paths() const;
    const QStringList &temporaries() const;
    // Conversions asked for and not yet answered.
    int held() const;
    void releaseAll();

private:
    class Handler;
    std::shared_ptr<Handler> _handler;
};
