/*
 * Passes the record's detail, errno and message on to DescribePortOpenFailure.
 */
#include "PortDiagnosis.h"

#include "PortFailureText.h"

std::string DescribePortFailure(const SProgFailure& failure)
{
    return DescribePortOpenFailure(failure.strDetail, failure.nErrno, failure.strMessage);
}
