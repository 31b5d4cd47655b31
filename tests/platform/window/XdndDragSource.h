// XdndDragSource.h — the source side of one file drag, as another program plays it on a
// connection of its own: the XDND messages and the selection that hands the uri-list over.
// For the tests that drop files on our windows under Xvfb.
#pragma once

#include <string>

#include "framework/Types.h"

struct _XDisplay; // Xlib's Display

class DragSource {
public:
    explicit DragSource(const char* list); // the uri-list it offers
    ~DragSource();
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // Its window goes, and waits until the server destroyed it; the messages it sends
    // after still name it.
    void Vanish();
    bool IsOpen() const { return fDisplay != nullptr; }
    _XDisplay* Connection() const { return fDisplay; }

    // One XDND client message to `target`, with the source window in l[0].
    void Send(unsigned long target, const char* type, long l1, long l2, long l3, long l4);
    long UriListAtom() const { return long(fUriList); }
    long CopyAtom() const { return long(fCopy); }

    // Answers selection requests with the list; notes status and finished replies.
    void Serve();

    int32 requests = 0;
    int32 statuses = 0;
    bool statusAccepted = false;
    int32 finished = 0;
    bool finishedAccepted = false;
    long finishedAction = 0;

private:
    std::string fList;
    _XDisplay* fDisplay = nullptr;
    unsigned long fWindow = 0;
    bool fVanished = false;
    unsigned long fSelection = 0, fUriList = 0, fCopy = 0, fStatus = 0, fFinished = 0;
};
