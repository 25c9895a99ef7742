import { Empty } from 'antd';

export function VoiceScreen() {
  return <Empty className="corvela-placeholder" description="Voice conversations come with a later version of the board." />;
}
