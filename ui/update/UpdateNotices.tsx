import type { AppInstallInfo } from '../bridge/types';
import { SecondCopyBanner } from './SecondCopyBanner';
import { UpdateBanner } from './UpdateBanner';
import type { useUpdateNotices } from './useUpdateNotices';

type Notices = ReturnType<typeof useUpdateNotices>;

interface UpdateNoticesProps {
  notices: Notices;
  installInfo: AppInstallInfo | undefined;
  /** A banner was dismissed, and its button with it: the focus needs a new place. */
  onDismissed: () => void;
}

/** The banners at the top of the content area: the update first, then the second copy. */
export function UpdateNotices({ notices, installInfo, onDismissed }: UpdateNoticesProps) {
  const { banner, secondCopy } = notices;
  return (
    <>
      {banner.info && (
        <UpdateBanner
          {...banner}
          info={banner.info}
          dismiss={() => {
            banner.dismiss();
            onDismissed();
          }}
        />
      )}
      {installInfo && !secondCopy.dismissed && (
        <SecondCopyBanner
          info={installInfo}
          onDismiss={() => {
            secondCopy.dismiss();
            onDismissed();
          }}
        />
      )}
    </>
  );
}
