#include "termination_requests.h"

// Nothing to watch: the host's requests to end reach the application through Qt.
class TerminationRequests::Watch
{};

TerminationRequests::TerminationRequests(QObject *parent)
    : QObject(parent)
{}

TerminationRequests::~TerminationRequests() = default;
