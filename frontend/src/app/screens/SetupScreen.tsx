import { useState } from 'react';
import { App, Button, Result } from 'antd';
import { completeOnboarding, describeError, type Check, type Onboarding } from '../../api/client';

export interface SetupScreenProps {
  /** The failing required checks, as the screen finds them. */
  onBlockers: (blockers: Check[]) => void;
  onFinished: (state: Onboarding) => void;
}

export function SetupScreen({ onFinished }: SetupScreenProps) {
  const { message } = App.useApp();
  const [finishing, setFinishing] = useState(false);
  const finish = () => {
    setFinishing(true);
    completeOnboarding().then(
      (state) => {
        setFinishing(false);
        onFinished(state);
      },
      (error: unknown) => {
        setFinishing(false);
        message.error(describeError(error));
      },
    );
  };
  return (
    <Result
      className="corvela-placeholder"
      title="Set up corvela"
      subTitle="The checks of this machine come with a later version of the board."
      extra={
        <Button type="primary" loading={finishing} onClick={finish}>
          Finish setup
        </Button>
      }
    />
  );
}
