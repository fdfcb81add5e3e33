// Tests of readers that take a path: each test writes its files into a folder of its own.
#ifndef MARLINET_TEST_FILE_FOLDER_TEST_H
#define MARLINET_TEST_FILE_FOLDER_TEST_H

#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

class FileFolderTest : public ::testing::Test {
protected:
    // Writes `bytes` as `name` in the folder; gives its path.
    QString write(const QString& name, const vgmtest::Bytes& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(vgmtest::writeFile(QFile::encodeName(path).toStdString(), bytes));
        return path;
    }
    QTemporaryDir dir;
};

#endif
