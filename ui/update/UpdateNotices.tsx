import type { AppInstallInfo } from '../bridge/types';
import { SecondCopyBanner } from './SecondCopyBanner';
import { UpdateBanner } from './UpdateBanner';
import type { useUpdateNotices } from './useUpdateNotices';

type Notices = ReturnType<typeof useUpdateNotices>;

/** The banners at the top of the content area: the update first, then the second copy. */
export function UpdateNotices({ notices, installInfo }: { notices: Notices; installInfo: AppInstallInfo | undefined }) {
  const { banner, secondCopy } = notices;
  return (
    <>
      {banner.info && <UpdateBanner {...banner} info={banner.info} />}
      {installInfo && !secondCopy.dismissed && <SecondCopyBanner info={installInfo} onDismiss={secondCopy.dismiss} />}
    </>
  );
}
