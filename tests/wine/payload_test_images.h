/* Resource identifiers of the payload images that extract_payload_test carries, all of type
   BINARY (written by payload_test_images.sh). */
#ifndef PAYLOAD_TEST_IMAGES_H
#define PAYLOAD_TEST_IMAGES_H

#define IDR_TEST_TREE           301
#define IDR_TEST_EMPTY          302
#define IDR_TEST_FLAT           303
#define IDR_TEST_TWO_LEVELS     304
#define IDR_TEST_NO_NUL         305
#define IDR_TEST_DATA_SHORT     306
#define IDR_TEST_HEADER_SHORT   307
#define IDR_TEST_LONG_NAME      308
#define IDR_TEST_EMPTY_NAME     309
#define IDR_TEST_FOLDER_NAME    310
#define IDR_TEST_DISK_FULL_SMALL 311
#define IDR_TEST_DISK_FULL_BIG  312
#define IDR_TEST_ESCAPE         313

/* An identifier that no resource of the test program has. */
#define IDR_TEST_UNKNOWN        399

#endif
